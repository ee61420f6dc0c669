// The real DLL, loaded and driven as the host does it: LoadLibrary, the two
// functions found by their exact names, records in the host's 32-bit layout,
// and the real USER32 message boxes watched and answered as they open.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/texts.h"
#include "tests/reference.h"
#include "tests/windows/box_watcher.h"
#include "tests/expected_texts.h"
#include "tools/windows/host_records.h"

namespace {

using reference::Bytes;
using wintest::BoxWatcher;
using wintest::Press;
using wintest::Widen;

// Members are initialised in the order they are declared, so module must stay first: the two
// lookups below use it. If the DLL does not load, both function pointers are null.
struct Plugin {
    HMODULE module = LoadLibraryA("vostrel.dll");
    // The step through void* keeps compilers from warning about a cast between unlike function
    // types.
    host::EncodeFunction encode =
        module ? reinterpret_cast<host::EncodeFunction>(reinterpret_cast<void*>(GetProcAddress(module, "_QVEncode")))
               : nullptr;
    host::InfoFunction info =
        module ? reinterpret_cast<host::InfoFunction>(reinterpret_cast<void*>(GetProcAddress(module, "_QVGetInfo")))
               : nullptr;
};

// The DLL is loaded at the first call and stays loaded until the process ends, as Plugin has no
// destructor. A call made earlier than the load-and-unload test would keep that test's rounds from
// really detaching the DLL.
const Plugin& ThePlugin() {
    static const Plugin plugin;
    return plugin;
}

// An 8-bit bitmap with a known pattern, and the two pointers whose addresses go into the encode
// record. headerPointer points into the object itself, so a copy would still point at the first
// object's bitmap; that is why copying is deleted.
struct Picture {
    host::Bitmap bitmap{};
    Bytes pixels;
    const void* headerPointer = &bitmap;
    const std::uint8_t* pixelPointer = nullptr;

    Picture(std::int32_t width, std::int32_t height) {
        bitmap.header.biSize = sizeof(BITMAPINFOHEADER);
        bitmap.header.biWidth = width;
        bitmap.header.biHeight = height;
        bitmap.header.biPlanes = 1;
        bitmap.header.biBitCount = 8;
        // A negative height means a top-down bitmap, whose row count is the magnitude. Widening to
        // 64 bits before the negation keeps the smallest 32-bit height from overflowing.
        const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
        // Rows are packed without padding: 5 by 3 gives 15 bytes. Beyond 65535 in either direction
        // the buffer stays empty, so a test can claim such a size without having the pixels.
        if (width > 0 && width <= 65535 && rows <= 65535)
            pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
        // The value wraps at 256: pixel 0 is 1, pixel 50 is 251 and pixel 51 is 0. Neighbours
        // differ, so a shifted or swapped pixel changes the file.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 5 + 1);
        // RGBQUAD holds blue, green, red and a reserved byte. Entry 1 is blue 254, green 1, red 7;
        // in entry 37 red is 259, which wraps to 3. The channels run differently, so mixing them
        // up shows.
        for (int i = 0; i < 256; ++i)
            bitmap.palette[i] =
                RGBQUAD{static_cast<BYTE>(255 - i), static_cast<BYTE>(i), static_cast<BYTE>(i * 7), 0x55};
    }
    Picture(const Picture&) = delete;

    // Calls the plug-in as the host does and returns its result, which the tests expect to be 1
    // for a saved pair and 0 otherwise. The record takes the addresses of the two pointer members,
    // not the pointers, so the Picture must outlive the call. Another size than 28 makes a record
    // the plug-in has to refuse.
    std::int32_t Save(const std::string& path, std::int32_t size = 28) {
        pixelPointer = pixels.data();
        const host::EncodeRecord record{size, {1, 2, 3, 4}, &headerPointer, &pixelPointer};
        return ThePlugin().encode(path.c_str(), &record);
    }
    // The expected bytes come from the reference code, given the same header values and pixels as
    // the plug-in.
    Bytes Image() const { return reference::ImageFile(bitmap.header.biWidth, bitmap.header.biHeight, pixels.data()); }
    Bytes Palette() const { return reference::PaletteFile(reinterpret_cast<const std::uint8_t*>(bitmap.palette)); }
};

// True for a folder as well as a file, since both have attributes.
bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened reads as empty, the same as an empty file. Comparing with non-empty
// expected bytes therefore also checks that the file is there; tests for absence use Exists.
Bytes Read(const std::string& path) {
    Bytes out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return out;
    int c;
    while ((c = std::fgetc(file)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return out;
}

void Write(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT_NE returns from the function it stands in, so Write has to be void, and a failure
    // here ends Write but not the test that called it.
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Works from the bottom up, because RemoveDirectoryW removes only an empty folder. The wide calls
// reach names that the active code page may not be able to spell.
void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Without this the recursion would enter the same folder again through "." and climb
            // to its parent through "..".
            if (name == L"." || name == L"..") continue;
            const std::wstring child = dir + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &found));
        // An open search can keep the folder from being removed, so it is closed before
        // RemoveDirectoryW.
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
}

// A fresh folder on drive C: for one test.
class Scratch {
public:
    Scratch() {
        static int counter = 0;
        // The process id separates test runs going on at once, the counter the folders within one:
        // process 1234 makes C:\vostrel-test-1234-1, then C:\vostrel-test-1234-2.
        path_ = "C:\\vostrel-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // The path is plain ASCII, so Widen's default of UTF-8 gives the right name under any of the
    // tested code pages. The folder must not be the current directory by now, or Windows will not
    // remove it.
    ~Scratch() { RemoveTree(Widen(path_)); }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The plug-in's texts as a user must see them, each beside the code page
// 932 bytes the plug-in holds.
struct Text {
    const char* cp932;
    const char* utf8;
};
const Text kWrongRecord = {plugin::text::kWrongRecord, expected::kWrongRecord};
const Text kPaletteNotWritten = {plugin::text::kPaletteNotWritten, expected::kPaletteNotWritten};
const Text kImageNotWritten = {plugin::text::kImageNotWritten, expected::kImageNotWritten};
const Text kWrongPictureSize = {plugin::text::kWrongPictureSize, expected::kWrongPictureSize};

std::wstring Question(const std::string& palettePath) {
    // Each part is decoded with its own code page: the fixed words are UTF-8 here, while the path
    // is in the bytes given to the plug-in.
    return Widen(expected::kQuestionBefore) + Widen(palettePath, 932) + Widen(expected::kQuestionAfter);
}

// A box of the plug-in's: no owner, caption Vostrel, this text.
void ExpectBox(const wintest::SeenBox& box, const std::wstring& text) {
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, L"Vostrel");
    EXPECT_EQ(box.text, text);
}

// The box shows the expected bytes read as code page 932, and that is the text meant.
void ExpectMessage(const wintest::SeenBox& box, const Text& text) {
    ExpectBox(box, Widen(text.cp932, 932));
    EXPECT_EQ(box.text, Widen(text.utf8));
    EXPECT_EQ(box.buttons, std::set<int>{IDOK});
    EXPECT_EQ(box.icon, nullptr);
}

void ExpectQuestion(const wintest::SeenBox& box, const std::string& palettePath) {
    ExpectBox(box, Question(palettePath));
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(box.buttons, (std::set<int>{IDYES, IDNO}));
    // With a null instance LoadIconW returns a shared system icon, so the same icon gives the same
    // handle and the handles can be compared.
    EXPECT_EQ(box.icon, LoadIconW(nullptr, MAKEINTRESOURCEW(32514)) /* IDI_QUESTION */);
}

TEST(Platform, AnsiCodePageIs932) {
    // ExpectMessage and Question decode with 932, so under another code page their tests would
    // fail for a reason outside the plug-in.
    EXPECT_EQ(GetACP(), 932u);
}

// Loading and unloading does nothing of its own: no box and no file. This runs
// before any other test loads the DLL, so each round attaches and detaches it.
TEST(Plugin, LoadsAndUnloadsWithoutDoingAnything) {
    Scratch dir;
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    // With the empty scratch folder as current directory, a file the DLL created under a relative
    // name would land there and be counted below.
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    BoxWatcher boxes;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string beside = self;
    // The current directory has changed, so the DLL is named by its full path beside the test
    // program. The + 1 keeps the backslash: C:\t\tests.exe becomes C:\t\vostrel.dll.
    beside = beside.substr(0, beside.rfind('\\') + 1) + "vostrel.dll";
    for (int round = 0; round < 3; ++round) {
        HMODULE module = LoadLibraryA(beside.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(FreeLibrary(module));
    }
    // Must come before dir is destroyed, as the current directory cannot be removed.
    SetCurrentDirectoryA(previous);
    EXPECT_TRUE(boxes.boxes().empty());
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir / "*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
        // The condition adds 0 or 1, so "." and "..", which an empty folder still lists, leave the
        // count at 0.
        do entries += std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0;
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    EXPECT_EQ(entries, 0);
}

TEST(Plugin, LoadsAndFindsBothFunctionsByName) {
    // Asserted first: without the module both pointers are null, and the checks below would only
    // repeat that failure.
    ASSERT_NE(ThePlugin().module, nullptr);
    EXPECT_NE(ThePlugin().encode, nullptr);
    EXPECT_NE(ThePlugin().info, nullptr);
}

TEST(Plugin, DescribesItself) {
    host::InfoRecord record;
    // Filling the record with 0xEE makes a field the plug-in forgets stand out instead of passing
    // as zero or as an empty string.
    std::memset(&record, 0xEE, sizeof record);
    record.first = 0xCAFEF00D;
    ASSERT_EQ(ThePlugin().info(&record), 1);
    // The value set before the call must still be there: the plug-in leaves this field to the
    // host.
    EXPECT_EQ(record.first, 0xCAFEF00Du);
    EXPECT_EQ(record.kind, 0x2001u);
    EXPECT_STREQ(record.text[0], "Vostrel");
    EXPECT_STREQ(record.text[1], "X680x0 ECG (*.ECG)");
    EXPECT_STREQ(record.text[2], "ECG");
    EXPECT_NE(std::strlen(record.text[3]), 0u);
    EXPECT_STREQ(record.text[4], "0.00");
    // The record holds code page 932 bytes and the expected text is UTF-8, so both are compared as
    // UTF-16.
    EXPECT_EQ(Widen(record.text[5], 932), Widen(expected::kDescription));
}

TEST(Save, Writes32By20PictureOnDriveC) {
    Scratch dir;
    BoxWatcher boxes;
    Picture picture(32, 20);
    ASSERT_EQ(picture.Save(dir / "sky.ECG"), 1);
    EXPECT_TRUE(boxes.boxes().empty());
    // The sizes are spelled out so that they do not rest on the reference code alone. The image
    // file is 32 bytes more than its 32 * 20 = 640 pixels.
    EXPECT_EQ(Read(dir / "sky.EPL").size(), 544u);
    EXPECT_EQ(Read(dir / "sky.ECG").size(), 672u);
    EXPECT_EQ(Read(dir / "sky.EPL"), picture.Palette());
    EXPECT_EQ(Read(dir / "sky.ECG"), picture.Image());
}

TEST(Save, WritesARelativePath) {
    Scratch dir;
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    BoxWatcher boxes;
    Picture picture(5, 3);
    // The result is kept and checked later, because a failing ASSERT here would return with the
    // scratch folder still the current directory.
    const std::int32_t result = picture.Save(".\\sky.ECG");
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Read(dir / "sky.EPL"), picture.Palette());
    EXPECT_EQ(Read(dir / "sky.ECG"), picture.Image());
}

TEST(Save, KeepsAFolderWithADotInItsName) {
    Scratch dir;
    CreateDirectoryA((dir / "my.pics").c_str(), nullptr);
    BoxWatcher boxes;
    Picture picture(4, 4);
    // The last dot of this path belongs to the folder, and sky has no extension. So .EPL is added
    // to sky; cutting at that dot would give my.EPL, which the last check rules out.
    ASSERT_EQ(picture.Save(dir / "my.pics\\sky"), 1);
    EXPECT_EQ(Read(dir / "my.pics\\sky.EPL"), picture.Palette());
    EXPECT_FALSE(Exists(dir / "my.EPL"));
}

// Every file below dir, in all its folders.
int CountFiles(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    int files = 0;
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // A folder counts for the files in it and not for itself.
        files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? CountFiles(dir + L"\\" + name) : 1;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

// Paths in the bytes of one ANSI code page, and the palette path that a user
// of that code page expects (folder: made first, when not empty).
struct CodePageCase {
    const char* folder;
    const char* image;
    const char* palette;
};

// 932: 表 is 95 5C, ソ 83 5C; their 5C is no separator.
const CodePageCase k932[] = {
    {"", "\x95\x5c.ECG", "\x95\x5c.EPL"},
    {"", "a.\x95\x5c" "b", "a.EPL"},
    {"my.\x95\x5c", "my.\x95\x5c\\sky", "my.\x95\x5c\\sky.EPL"},
    {"", "\x83\x5c\x83t\x83g.ecg", "\x83\x5c\x83t\x83g.EPL"},
};
// 1252: no byte is a lead byte; é is E9 (a lead byte in 932 only).
const CodePageCase k1252[] = {
    {"", "caf\xe9.ECG", "caf\xe9.EPL"},
    {"my.caf\xe9", "my.caf\xe9\\sky", "my.caf\xe9\\sky.EPL"},
    {"", "\xe9.\xe9", "\xe9.EPL"},
    {"", "sky.ECG", "sky.EPL"},
};
// 950 (Big5): 成 is A6 A8, 功 A5 5C; A5 is a lead byte here, a katakana in 932.
const CodePageCase k950[] = {
    {"", "\xa6\xa8\xa5\x5c.ECG", "\xa6\xa8\xa5\x5c.EPL"},
    {"", "a.\xa5\x5c" "b", "a.EPL"},
    {"v1.\xa5\x5c", "v1.\xa5\x5c\\sky", "v1.\xa5\x5c\\sky.EPL"},
    {"", "sky.ecg", "sky.EPL"},
};

// The palette path in the active ANSI code page: run once per code page,
// with the locale that gives it (VOSTREL_EXPECT_ACP says which; 932 unless set).
TEST(CodePage, PalettePathIsTheOneAUserOfTheCodePageExpects) {
    const char* expected = std::getenv("VOSTREL_EXPECT_ACP");
    const unsigned acp = expected != nullptr ? static_cast<unsigned>(std::atoi(expected)) : 932u;
    // Checked before a table is chosen, since the same bytes split into characters differently
    // under another code page.
    ASSERT_EQ(GetACP(), acp) << "Wine did not take the code page asked for";
    std::vector<CodePageCase> cases;
    if (acp == 932) cases.assign(std::begin(k932), std::end(k932));
    if (acp == 1252) cases.assign(std::begin(k1252), std::end(k1252));
    if (acp == 950) cases.assign(std::begin(k950), std::end(k950));
    ASSERT_FALSE(cases.empty()) << "no table for code page " << acp;
    for (const CodePageCase& c : cases) {
        // A new folder for each case keeps the file count at the end exact, and no palette from an
        // earlier case can raise the replace question.
        Scratch dir;
        if (c.folder[0] != '\0') {
            ASSERT_TRUE(CreateDirectoryA((dir / c.folder).c_str(), nullptr)) << c.folder;
        }
        BoxWatcher boxes;
        Picture picture(3, 2);
        // In the second 932 case the name is a. followed by 95 5C and b. Taking that 5C for a
        // separator would make the dot part of a folder name and add .EPL at the end; read as one
        // character, it leaves the dot as the start of the extension, and the palette is a.EPL.
        ASSERT_EQ(picture.Save(dir / c.image), 1) << c.image;
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_EQ(Read(dir / c.palette), picture.Palette()) << c.image;
        EXPECT_EQ(Read(dir / c.image), picture.Image()) << c.image;
        // The image and its palette make 2. A further file would show that something was also
        // written under a wrongly split name.
        EXPECT_EQ(CountFiles(Widen(dir.path())), 2) << c.image << ": a file under another name";
    }
}

TEST(Boxes, WrongRecordSize) {
    Scratch dir;
    BoxWatcher boxes;
    Picture picture(4, 4);
    // Only the record size is wrong, 32 instead of 28, so nothing else can explain the refusal.
    EXPECT_EQ(picture.Save(dir / "sky.ECG", 32), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    ExpectMessage(boxes.boxes()[0], kWrongRecord);
    EXPECT_FALSE(Exists(dir / "sky.EPL"));
    EXPECT_FALSE(Exists(dir / "sky.ECG"));
}

TEST(Boxes, PictureTooLarge) {
    Scratch dir;
    // A palette already there shows the order: the size is refused before the replace question, so
    // there is just one box and these bytes stay.
    Write(dir / "sky.EPL", {1, 2, 3});
    BoxWatcher boxes;
    // One more than 65535, the widest that Picture gives pixels for. The buffer is empty, so the
    // plug-in has to refuse from the header without reading a pixel.
    Picture picture(65536, 1);
    EXPECT_EQ(picture.Save(dir / "sky.ECG"), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    ExpectMessage(boxes.boxes()[0], kWrongPictureSize);
    EXPECT_EQ(Read(dir / "sky.EPL"), (Bytes{1, 2, 3}));
    EXPECT_FALSE(Exists(dir / "sky.ECG"));
}

struct QuestionCase {
    const char* what;
    wintest::Answer answer;
    std::int32_t result;
};

TEST(Boxes, ReplaceQuestionTakesOnlyYes) {
    const QuestionCase cases[] = {{"yes", Press(IDYES), 1}, {"no", Press(IDNO), 0}, {"closed", wintest::CloseBox(), 0}};
    for (const QuestionCase& c : cases) {
        Scratch dir;
        Write(dir / "sky.EPL", {9, 9});
        // The watcher lives for one round: it unhooks and clears the shared pointer before the
        // next round sets up its own script.
        BoxWatcher boxes({c.answer});
        Picture picture(6, 2);
        EXPECT_EQ(picture.Save(dir / "sky.ecg"), c.result) << c.what;
        ASSERT_EQ(boxes.boxes().size(), 1u) << c.what;
        ExpectQuestion(boxes.boxes()[0], dir / "sky.EPL");
        if (c.result == 1) {
            EXPECT_EQ(Read(dir / "sky.EPL"), picture.Palette()) << c.what;
            EXPECT_EQ(Read(dir / "sky.ecg"), picture.Image()) << c.what;
        } else {
            // Closing the box must count as No: the old palette keeps its bytes and no image is
            // written.
            EXPECT_EQ(Read(dir / "sky.EPL"), (Bytes{9, 9})) << c.what;
            EXPECT_FALSE(Exists(dir / "sky.ecg")) << c.what;
        }
    }
}

TEST(Boxes, PaletteFileIsAFolder) {
    Scratch dir;
    CreateDirectoryA((dir / "sky.EPL").c_str(), nullptr);
    BoxWatcher boxes({Press(IDYES)});
    Picture picture(4, 4);
    EXPECT_EQ(picture.Save(dir / "sky.ECG"), 0);
    ASSERT_FALSE(boxes.boxes().empty());
    // How many boxes come before it is left open; the last one must say that the palette was not
    // written.
    ExpectMessage(boxes.boxes().back(), kPaletteNotWritten);
    EXPECT_FALSE(Exists(dir / "sky.ECG"));
}

// Windows names ignore case: sky.epl would be its own palette file.
TEST(Boxes, ImagePathThatIsItsOwnPalettePath) {
    Scratch dir;
    BoxWatcher boxes;
    Picture picture(4, 4);
    EXPECT_EQ(picture.Save(dir / "sky.epl"), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    ExpectMessage(boxes.boxes()[0], kPaletteNotWritten);
    // The lookup ignores case too, so this also shows that no sky.epl was made.
    EXPECT_FALSE(Exists(dir / "sky.EPL"));
}

TEST(Boxes, ImageFileIsAFolder) {
    Scratch dir;
    CreateDirectoryA((dir / "sky.ECG").c_str(), nullptr);
    BoxWatcher boxes;
    Picture picture(4, 4);
    EXPECT_EQ(picture.Save(dir / "sky.ECG"), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    ExpectMessage(boxes.boxes()[0], kImageNotWritten);
    // The palette is written before the image, and it stays when the image cannot be written.
    EXPECT_EQ(Read(dir / "sky.EPL"), picture.Palette());
}

// These run as tests of their own, each under a file-size limit
// (VOSTREL_FSIZE bytes) that one file of the pair does not fit in: a disk
// that fills up while a file is written.
bool UnderFileSizeLimit() {
    return std::getenv("VOSTREL_FSIZE") != nullptr;
}

TEST(DiskFull, WhileWritingThePalette) {
    if (!UnderFileSizeLimit()) GTEST_SKIP() << "runs under a file-size limit only";
    Scratch dir;
    BoxWatcher boxes;
    // Only 16 pixels, so the palette, 544 bytes in the 32 by 20 test, is the file meant to hit the
    // limit.
    Picture picture(4, 4);
    EXPECT_EQ(picture.Save(dir / "sky.ECG"), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    ExpectMessage(boxes.boxes()[0], kPaletteNotWritten);
    // What was written of the palette before the limit must be gone again, and the image must not
    // be started.
    EXPECT_FALSE(Exists(dir / "sky.EPL"));
    EXPECT_FALSE(Exists(dir / "sky.ECG"));
}

TEST(DiskFull, WhileWritingTheImage) {
    if (!UnderFileSizeLimit()) GTEST_SKIP() << "runs under a file-size limit only";
    Scratch dir;
    BoxWatcher boxes;
    // 1200 pixels make the image much larger than the 544-byte palette, so a limit between the two
    // sizes lets the palette through and stops the image. The palette test needs a limit below
    // 544, hence a run of its own for each.
    Picture picture(40, 30);
    EXPECT_EQ(picture.Save(dir / "sky.ECG"), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    ExpectMessage(boxes.boxes()[0], kImageNotWritten);
    // The finished palette stays, while the partly written image is removed.
    EXPECT_EQ(Read(dir / "sky.EPL"), picture.Palette());
    EXPECT_FALSE(Exists(dir / "sky.ECG"));
}

}  // namespace
