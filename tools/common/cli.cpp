/*
 * Builds the version line, reads a whole file under a size cap, splits paths at the last slash and
 * finds what would stop a path being written. The reader and the write check return an error text
 * for the user, or an empty string on success. WhyNotWritable gets its folder and name from
 * FolderOf and BaseName, and only tests: it creates nothing.
 */
#include "tools/common/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace tools {

std::string VersionLine(const char* program) {
    return std::string(program) + " (Vostrel) " VOSTREL_VERSION;
}

std::string ReadFileUpTo(const std::string& path, std::uint64_t maxBytes, const char* what,
                         std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::string("cannot read: ") + std::strerror(errno);
    struct stat info;
    // Asked of the open handle, so the answer is about the very file read below.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return "not a regular file: " + std::string(what) + "s are read from files only";
    }
    const std::string tooLarge = "file of more than " + std::to_string(maxBytes) + " bytes is larger than any " +
                                 what + " this program reads";
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        std::fclose(file);
        return tooLarge;
    }
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    std::size_t got;
    // The size may change while the file is read: never past the cap.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // With a cap of 100000, chunks of 65536 and 34464 bytes pass, as exactly the cap is
        // allowed; one byte more empties bytes and fails.
        if (bytes.size() + got > maxBytes) {
            std::fclose(file);
            bytes.clear();
            return tooLarge;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(file);
    if (failed) return std::string("cannot read: ") + std::strerror(error);
    return {};
}

// "a.ECG" gives ".", "/a.ECG" gives "/" and "out/a.ECG" gives "out".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WhyNotWritable(const std::string& path) {
    const std::string folder = FolderOf(path);
    const std::string name = BaseName(path);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) return "the folder " + folder + " does not exist";
        return "the folder " + folder + " cannot be reached: " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
    // Creating an entry in a folder needs both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return "no permission to write in the folder " + folder;
    const long maxName = pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 for no limit or on failure, so NAME_MAX stands in; PATH_MAX counts the
    // final NUL, hence >=.
    if (name.size() > static_cast<std::size_t>(maxName > 0 ? maxName : NAME_MAX) || path.size() >= PATH_MAX)
        return "the name " + path + " is too long for the file system";
    // When stat finds nothing at path, the folder checks above decide.
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return path + " is a folder";
        if (access(path.c_str(), W_OK) != 0) return "no permission to write " + path;
    }
    return {};
}

}  // namespace tools
