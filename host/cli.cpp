/*
 * Lays out help text by columns, words usage errors, reads input under a byte cap and tests a path
 * before it is written. HelpPage passes its descriptions through Wrapped, which cuts a text into
 * pieces, glues those that must stay together and fills lines with the resulting units. A file is
 * opened and checked first, then read by the same loop that serves standard input; the cap is
 * tested at both steps, since a file may grow in between. A refusal comes back as a
 * picture::Result holding its message, and a failed read leaves the byte buffer empty.
 */
#include "host/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/messages.h"

namespace host {

std::string VersionLine(const char* program) {
    // Adjacent literals are joined, so VOSTREL_VERSION must be defined as a quoted string for this
    // to compile.
    return std::string(program) + " (Vostrel) " VOSTREL_VERSION;
}

namespace {

// A piece of text that a line is not broken inside: an ASCII word, or one
// character of more bytes (a Japanese one, two columns wide).
struct Piece {
    std::string text;
    // Width on screen, not bytes: a kana of three bytes counts 2.
    std::size_t columns;
    // A run of spaces leaves just this one flag, so it shrinks to a single space.
    bool spaceBefore;
};

// The list must end in nullptr, the loop's only other stop. The whole piece is compared: the ")"
// of an ASCII word such as "(x)" does not match, and need not, as that word is never split.
bool Among(const std::string& piece, const char* const* marks) {
    for (const char* const* m = marks; *m != nullptr; ++m)
        if (piece == *m) return true;
    return false;
}

// Small kana and the long-vowel mark stand here beside the punctuation, so that they do not begin
// a line either.
const char* const kClosing[] = {"、", "。", "）", "」", "』", "，", "：", "…", "ー", "っ", "ゃ", "ゅ", "ょ",
                                "ッ", "ャ", "ュ", "ョ", "ァ", "ィ", "ゥ", "ェ", "ォ", ")", nullptr};
const char* const kOpening[] = {"（", "「", "『", "(", nullptr};

std::vector<Piece> Pieces(const std::string& text) {
    std::vector<Piece> pieces;
    bool space = false;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == ' ') {
            space = true;
            ++at;
            continue;
        }
        // An ASCII run ends at a space or at the first byte from 0x80 up; any other character
        // takes in its UTF-8 continuation bytes (10xxxxxx). "ab、c" gives "ab", "、" and "c".
        std::size_t end = at + 1;
        if (c < 0x80) {
            while (end < text.size() && text[end] != ' ' && static_cast<unsigned char>(text[end]) < 0x80) ++end;
        } else {
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        }
        pieces.push_back(Piece{text.substr(at, end - at), c < 0x80 ? end - at : 2, space});
        space = false;
        at = end;
    }
    return pieces;
}

}  // namespace

std::string Wrapped(const std::string& text, std::size_t width, const std::string& indent) {
    // The pieces between which a line may not break go together: a closing
    // mark with what is before it, an opening one with what follows.
    const std::vector<Piece> pieces = Pieces(text);
    std::vector<Piece> units;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        // pieces[i - 1] exists, since units is empty only for the first piece. A space in the text
        // allows a break even before a closing mark.
        const bool joined = !units.empty() && !p.spaceBefore &&
                            (Among(p.text, kClosing) || Among(pieces[i - 1].text, kOpening));
        if (joined) {
            units.back().text += p.text;
            units.back().columns += p.columns;
        } else {
            units.push_back(p);
        }
    }
    std::string out, line;
    std::size_t columns = 0;
    for (const Piece& u : units) {
        // The space counts towards the width: with 54 of 57 columns filled, a unit of 3 after a
        // space would make 58, so it starts the next line and the space is dropped.
        const std::size_t gap = u.spaceBefore && !line.empty() ? 1 : 0;
        // A unit wider than width is not cut but gets a line to itself; testing for an empty line
        // avoids a blank one before it.
        if (!line.empty() && columns + gap + u.columns > width) {
            out += line + "\n" + indent;
            line.clear();
            // The indent is not counted, so a caller takes it off width beforehand.
            columns = 0;
        } else if (gap != 0) {
            line += ' ';
            columns += 1;
        }
        line += u.text;
        columns += u.columns;
    }
    return out + line + "\n";
}

std::string HelpPage(const std::string& synopsis, const BothLanguages& about, const std::vector<HelpRow>& rows,
                     const BothLanguages& exitStatus) {
    const Language language = LanguageFromEnvironment();
    const std::string indent(23, ' ');
    std::string page = synopsis + Wrapped(about.In(language), 80, "");
    for (const HelpRow& row : rows) {
        std::string left = "  " + row.left;
        // At least two spaces part the columns: a left of 21 bytes is padded to 23, one of 22 is
        // followed by a new line. Wrapped does not indent its first line, so that is done here.
        left += left.size() < indent.size() - 1 ? std::string(indent.size() - left.size(), ' ') : "\n" + indent;
        page += left + Wrapped(row.text.In(language), 80 - indent.size(), indent);
    }
    return page + exitStatus.In(language) + "\n";
}

namespace {

// Reads what fd holds up to its end, never more than maxBytes.
picture::Result ReadAll(int fd, std::uint64_t maxBytes, const std::string& tooLarge, std::vector<std::uint8_t>& bytes) {
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A short read is no sign of the end; only 0 is.
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            // Kept at once, before later calls can change errno.
            const int error = errno;
            bytes.clear();
            return picture::Result(SayOnCommandLine(Message{"fs-cannot-read", {std::strerror(error)}}));
        }
        // The size may change while the file is read: never past the cap.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            bytes.clear();
            return picture::Result{tooLarge};
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

// what is a message code too: its noun is put into words first, then set into the sentence.
std::string TooLarge(std::uint64_t maxBytes, const char* what) {
    return SayOnCommandLine(Message{"fs-too-large", {std::to_string(maxBytes), SayOnCommandLine(Message{what, {}})}});
}

}  // namespace

picture::Result OpenFileUpTo(const std::string& path, std::uint64_t maxBytes, const char* what, int& fd,
                         std::uint64_t& size) {
    fd = -1;
    const std::string notRegular = SayOnCommandLine(Message{"fs-not-regular", {SayOnCommandLine(Message{what, {}})}});
    // Looked at before it is opened: opening a FIFO would wait for a writer.
    // Opened without waiting all the same, in case it has just become one.
    struct stat info;
    // A failed stat is passed over, leaving open to fail and give the reason.
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return picture::Result{notRegular};
    const int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return picture::Result(SayOnCommandLine(Message{"fs-cannot-read", {std::strerror(errno)}}));
    // Asked of the descriptor, as path may by now name another file than the one stat saw.
    if (fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(opened);
        return picture::Result{notRegular};
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        close(opened);
        return picture::Result{TooLarge(maxBytes, what)};
    }
    // Set only on success; from here the caller has to close it.
    fd = opened;
    size = static_cast<std::uint64_t>(info.st_size);
    return {};
}

picture::Result ReadFileUpTo(const std::string& path, std::uint64_t maxBytes, const char* what,
                         std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    int fd = -1;
    std::uint64_t size = 0;
    const picture::Result opened = OpenFileUpTo(path, maxBytes, what, fd, size);
    if (!opened.ok()) return opened;
    // Made only after a successful open, and closes the file once the read has returned, whatever
    // its result.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    return ReadOpenedUpTo(fd, size, maxBytes, what, bytes);
}

picture::Result ReadOpenedUpTo(int fd, std::uint64_t size, std::uint64_t maxBytes, const char* what,
                               std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // Only saves regrowing: the read goes on to the real end, whatever size says.
    bytes.reserve(static_cast<std::size_t>(size));
    return ReadAll(fd, maxBytes, TooLarge(maxBytes, what), bytes);
}

// No size or file type is asked for, so a pipe works, and the cap is met only as bytes arrive.
picture::Result ReadStandardInputUpTo(std::uint64_t maxBytes, const char* what, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    return ReadAll(0, maxBytes,
                   SayOnCommandLine(Message{"fs-input-too-large",
                                            {std::to_string(maxBytes), SayOnCommandLine(Message{what, {}})}}),
                   bytes);
}

std::string UnknownOption(const std::string& argument, const char* const* names) {
    if (argument.rfind("--", 0) == 0 && argument.size() > 2) {
        // The name without its dashes and value: in "--di=3" the '=' is at 4, so 2 characters are
        // taken, "di".
        const std::string given = argument.substr(2, argument.find('=') == std::string::npos
                                                         ? std::string::npos
                                                         : argument.find('=') - 2);
        std::string candidates;
        std::size_t count = 0;
        for (const char* const* n = names; *n != nullptr; ++n)
            if (std::string(*n).rfind(given, 0) == 0) {
                candidates += (count++ == 0 ? "--" : ", --") + std::string(*n);
            }
        // A single match is not ambiguous and falls through to the unknown-option message.
        if (count > 1) return SayOnCommandLine(Message{"usage-ambiguous-option", {given, candidates}});
    }
    return SayOnCommandLine(Message{"usage-unknown-option", {argument}});
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // The root keeps its slash: "/a" is in "/", not in an empty name.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Empty for a path ending in a slash.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

picture::Result CheckWritable(const std::string& path) {
    auto refused = [](const std::string& why) { return picture::Result(why); };
    const std::string folder = FolderOf(path);
    const std::string name = BaseName(path);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) return refused(SayOnCommandLine(Message{"fs-folder-missing", {folder}}));
        return refused(SayOnCommandLine(Message{"fs-folder-unreachable", {folder, std::strerror(errno)}}));
    }
    if (!S_ISDIR(info.st_mode)) return refused(SayOnCommandLine(Message{"fs-not-a-folder", {folder}}));
    // Creating a file needs both write and search permission on its folder; both are asked for
    // even if path already exists.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return refused(SayOnCommandLine(Message{"fs-folder-not-writable", {folder}}));
    const long maxName = pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 for an error or no fixed limit, and NAME_MAX then serves. PATH_MAX
    // includes the ending null, so a path of exactly that length is too long.
    if (name.size() > static_cast<std::size_t>(maxName > 0 ? maxName : NAME_MAX) || path.size() >= PATH_MAX)
        return refused(SayOnCommandLine(Message{"fs-name-too-long", {path}}));
    // A path that cannot be looked up counts as a file yet to be made.
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return refused(SayOnCommandLine(Message{"fs-is-a-folder", {path}}));
        if (access(path.c_str(), W_OK) != 0) return refused(SayOnCommandLine(Message{"fs-not-writable", {path}}));
    }
    return {};
}

}  // namespace host
