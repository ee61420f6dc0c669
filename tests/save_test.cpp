// The save through the exported entry point, as the host calls it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <thread>

#include "plugin/texts.h"
#include "tests/reference.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using namespace plugin::text;
using test::Bytes;

// The signed height goes through unchanged, so ImageFile flips the rows of a bottom-up picture and
// keeps those of a top-down one.
Bytes ExpectedImage(const test::Picture& picture) {
    return reference::ImageFile(picture.bitmap.header.width, picture.bitmap.header.height, picture.pixels.data());
}

// The cast needs palette entries of four adjacent bytes without padding, in the order blue, green,
// red, unused, because PaletteFile reads entry i at byte 4 * i.
Bytes ExpectedPalette(const test::Picture& picture) {
    return reference::PaletteFile(reinterpret_cast<const std::uint8_t*>(picture.bitmap.palette.data()));
}

// snprintf cuts the text at 599 characters, so this serves only short paths like those in a
// scratch folder; a longer path would give a shortened text to compare with.
std::string Question(const fs::path& palette) {
    char text[600];
    std::snprintf(text, sizeof text, kReplaceQuestion, palette.string().c_str());
    return text;
}

// A failed ASSERT_EQ leaves only this helper, which keeps boxes()[0] from being read on an empty
// list; the calling test still runs on.
void ExpectOnlyMessage(const test::BoxRecorder& boxes, const char* text) {
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const test::Box& box = boxes.boxes()[0];
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, "Vostrel");
    EXPECT_EQ(box.type, MB_OK);
    EXPECT_EQ(box.owner, nullptr);
}

// Counts direct children only, files and folders alike, and throws if the folder does not exist.
std::size_t EntriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Each test gets its own fixture and so starts in an empty folder. dir must stay declared before
// image and palette, since members are initialized in declaration order and both paths are built
// from it. The three bytes of oldPalette cannot be mistaken for a written palette of 544 bytes.
class Save : public ::testing::Test {
protected:
    test::ScratchDir dir;
    fs::path image = dir / "sky.ECG";
    fs::path palette = dir / "sky.EPL";
    const Bytes oldPalette = {'o', 'l', 'd'};
};

// The sizes follow from the format: 256 entries * 2 bytes + 32 = 544, and 32 * 20 pixels + 32 =
// 672.
TEST_F(Save, Writes32By20PictureAsA544BytePaletteAndA672ByteImage) {
    test::BoxRecorder boxes;
    test::Picture picture(32, 20);
    ASSERT_EQ(test::Save(image, picture), 1);
    EXPECT_TRUE(boxes.boxes().empty());
    const Bytes epl = test::ReadFile(palette);
    const Bytes ecg = test::ReadFile(image);
    EXPECT_EQ(epl.size(), 544u);
    EXPECT_EQ(ecg.size(), 672u);
    EXPECT_EQ(epl, ExpectedPalette(picture));
    EXPECT_EQ(ecg, ExpectedImage(picture));
    // Two entries mean that the save leaves no helper file beside the pair.
    EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

TEST_F(Save, WritesTheTwoByTwoExampleByteForByte) {
    test::BoxRecorder boxes;
    test::Picture picture(2, 2);
    picture.pixels = {0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(test::Save(image, picture), 1);
    // Spelled out by hand, so this check does not lean on reference.h. The positive height puts
    // the bottom row first in the buffer, so the file starts with its second row, 03 04, and then
    // has 01 02. Width and height follow as 00 02 each, high byte first.
    const Bytes expected = {0x03, 0x04, 0x01, 0x02, 0x43, 0x49, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x45, 0x45, 0x4C, 0x20,
                            0x2E, 0x45, 0x43, 0x47, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(test::ReadFile(image), expected);
}

TEST_F(Save, WritesTopDownPictureInBufferOrderWithItsMagnitude) {
    test::BoxRecorder boxes;
    test::Picture picture(2, -2);
    picture.pixels = {0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(test::Save(image, picture), 1);
    Bytes expected = {0x01, 0x02, 0x03, 0x04};
    // The end blocks carry height 2, not the low 16 bits of -2, which would be FF FE.
    const Bytes end = reference::ImageEndBlocks(2, 2);
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(test::ReadFile(image), expected);
}

TEST_F(Save, StepsRowsByTheWidthAndHandlesEmptyPictures) {
    struct Size {
        std::int32_t w, h;
        std::size_t bytes;
    };
    // Width 3 shows that rows are not padded to four bytes: 3 * 4 gives 12, where padded rows
    // would give 16. A picture with a zero side is still saved, as the 32 end bytes alone. 65535
    // is the largest side that fits the 16-bit fields.
    const Size sizes[] = {{3, 4, 12 + 32},
                          {0, 0, 32},
                          {5, 0, 32},
                          {0, 5, 32},
                          {0, -5, 32},
                          {65535, 1, 65535 + 32},
                          {1, 65535, 65535 + 32},
                          {7, -65535, 7 * 65535 + 32}};
    for (const Size& s : sizes) {
        // A new folder for each size, because a p.EPL left by the previous round would raise the
        // replace question, which the recorder answers with IDNO by default.
        test::ScratchDir here;
        test::BoxRecorder boxes;
        test::Picture picture(s.w, s.h);
        ASSERT_EQ(test::Save(here / "p.ECG", picture), 1) << s.w << "x" << s.h;
        const Bytes ecg = test::ReadFile(here / "p.ECG");
        EXPECT_EQ(ecg.size(), s.bytes) << s.w << "x" << s.h;
        EXPECT_EQ(ecg, ExpectedImage(picture)) << s.w << "x" << s.h;
        EXPECT_EQ(test::ReadFile(here / "p.EPL").size(), 544u);
        EXPECT_TRUE(boxes.boxes().empty());
    }
}

TEST_F(Save, RefusesARecordOfAnotherSize) {
    for (std::int32_t size : {0, 27, 29, 32, -1, 40}) {
        // If the list holds the one size that is accepted, it is passed over, as that record would
        // be saved.
        if (size == kEncodeRecordSize) continue;
        test::BoxRecorder boxes;
        test::Picture picture(32, 20);
        // Only the stated size is wrong; the picture is one that saves normally, so the refusal
        // can come from nothing else.
        const EncodeRecord record = picture.Record(size);
        EXPECT_EQ(_QVEncode(image.string().c_str(), &record), 0) << size;
        ExpectOnlyMessage(boxes, kWrongRecord);
        EXPECT_EQ(EntriesIn(dir.path()), 0u) << size;
    }
}

// A refused picture is refused before the palette path is even looked at: an
// existing palette file raises no question and stays as it was.
TEST_F(Save, RefusesAPictureTheFileCannotDescribe) {
    struct Size {
        std::int32_t w, h;
    };
    // Cut to 16 bits, 65536 would become 0 and 65636 would become 100, both plausible sides.
    // INT32_MIN has no positive counterpart in 32 bits, and -5 by -5 has a positive product, so
    // checking the area alone would let it pass.
    const Size sizes[] = {{65536, 1},  {65636, 1},     {-1, 1},        {INT32_MIN, 1}, {1, 65536},
                          {1, -65536}, {1, INT32_MIN}, {1, INT32_MAX}, {-5, -5}};
    test::WriteFile(palette, oldPalette);
    for (const Size& s : sizes) {
        // IDYES is ready so that a question asked by mistake would be agreed to, and would then
        // show as a wrong message and a changed palette.
        test::BoxRecorder boxes({IDYES});
        test::Picture picture(s.w, s.h);
        EXPECT_EQ(test::Save(image, picture), 0) << s.w << "x" << s.h;
        ExpectOnlyMessage(boxes, kWrongPictureSize);
        EXPECT_EQ(test::ReadFile(palette), oldPalette);
        EXPECT_FALSE(fs::exists(image));
    }
}

TEST_F(Save, AsksBeforeReplacingAPaletteFileAndTakesOnlyYes) {
    struct Answer {
        int answer;
        std::int32_t result;
    };
    // IDOK is an agreeing answer but not IDYES, and 0 is what MessageBox returns when it fails;
    // both must count as a refusal.
    const Answer answers[] = {{IDYES, 1}, {IDNO, 0}, {IDCANCEL, 0}, {IDOK, 0}, {0, 0}, {-1, 0}};
    for (const Answer& a : answers) {
        test::ScratchDir here;
        const fs::path ecg = here / "sky.ECG";
        const fs::path epl = here / "sky.EPL";
        test::WriteFile(epl, oldPalette);
        test::BoxRecorder boxes({a.answer});
        test::Picture picture(4, 4);
        EXPECT_EQ(test::Save(ecg, picture), a.result) << a.answer;
        ASSERT_EQ(boxes.boxes().size(), 1u);
        const test::Box& box = boxes.boxes()[0];
        EXPECT_EQ(box.text, Question(epl));
        EXPECT_EQ(box.caption, "Vostrel");
        EXPECT_EQ(box.type, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(box.owner, nullptr);
        if (a.result == 1) {
            EXPECT_EQ(test::ReadFile(epl), ExpectedPalette(picture));
            EXPECT_EQ(test::ReadFile(ecg), ExpectedImage(picture));
        } else {
            EXPECT_EQ(test::ReadFile(epl), oldPalette) << a.answer;
            EXPECT_FALSE(fs::exists(ecg)) << a.answer;
        }
    }
}

TEST_F(Save, DerivesUpperCaseEplFromLowerCaseEcg) {
    const fs::path lower = dir / "sky.ecg";
    // The existing file has the upper-case extension. On a case-sensitive file system a derived
    // sky.epl would not be found, no question would come up, and the box count below would fail.
    test::WriteFile(palette, oldPalette);
    test::BoxRecorder boxes({IDNO});
    test::Picture picture(4, 4);
    EXPECT_EQ(test::Save(lower, picture), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, Question(palette));
}

TEST_F(Save, KeepsTheFolderWhenOnlyAFolderNameHasADot) {
    // The image path has no extension of its own. Cutting at the last dot of the whole path would
    // turn my.pics/sky into my.EPL, beside the folder instead of in it.
    const fs::path folder = dir / "my.pics";
    fs::create_directory(folder);
    test::BoxRecorder boxes;
    test::Picture picture(4, 4);
    ASSERT_EQ(test::Save(folder / "sky", picture), 1);
    EXPECT_EQ(test::ReadFile(folder / "sky.EPL"), ExpectedPalette(picture));
    EXPECT_FALSE(fs::exists(dir / "my.EPL"));
}

TEST_F(Save, ReplacesAnExistingImageFileWithoutAsking) {
    // The old file is longer than the new one of 8 * 3 + 32 = 56 bytes, so leftover bytes at the
    // end would break the comparison.
    test::WriteFile(image, Bytes(5000, 0x55));
    test::BoxRecorder boxes;
    test::Picture picture(8, 3);
    ASSERT_EQ(test::Save(image, picture), 1);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(test::ReadFile(image), ExpectedImage(picture));
}

TEST_F(Save, ShowsPaletteMessageWhenThePaletteFileCannotBeCreated) {
    fs::create_directory(palette);  // a folder in the palette file's place
    // Without the IDYES the save would stop at the question and never try to create the file. The
    // second box is past the end of the answers and gets IDOK.
    test::BoxRecorder boxes({IDYES});
    test::Picture picture(4, 4);
    EXPECT_EQ(test::Save(image, picture), 0);
    // the folder opens for reading, so the user is asked first
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[1].text, kPaletteNotWritten);
    EXPECT_EQ(boxes.boxes()[1].type, MB_OK);
    EXPECT_FALSE(fs::exists(image));
}

TEST_F(Save, ShowsPaletteMessageForAMissingFolder) {
    // With no folder there is no palette file to open, so no question comes first and the error is
    // the only box.
    test::BoxRecorder boxes;
    test::Picture picture(4, 4);
    EXPECT_EQ(test::Save(dir / "missing" / "sky.ECG", picture), 0);
    ExpectOnlyMessage(boxes, kPaletteNotWritten);
    EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

TEST_F(Save, ShowsImageMessageAfterACompletePaletteFile) {
    // The palette is written before the image, so this failure comes after a finished palette
    // file, which stays. Cleaning up must not remove the folder either.
    fs::create_directory(image);  // a folder in the image file's place
    test::BoxRecorder boxes;
    test::Picture picture(4, 4);
    EXPECT_EQ(test::Save(image, picture), 0);
    ExpectOnlyMessage(boxes, kImageNotWritten);
    EXPECT_EQ(test::ReadFile(palette), ExpectedPalette(picture));
    EXPECT_TRUE(fs::is_directory(image));
}

// Outside Windows a path may be as long as the system allows: one of more
// than 259 bytes is saved, one whose palette path would not fit PATH_MAX is
// refused before any file is touched.
TEST_F(Save, TakesPathsAsLongAsTheSystemAllows) {
    // Two names of 200 bytes stay below the usual limit of 255 for one name while the whole path
    // passes 259.
    const fs::path deep = dir / std::string(200, 'd') / std::string(200, 'e');
    fs::create_directories(deep);
    {
        test::BoxRecorder boxes;
        test::Picture picture(4, 4);
        const fs::path ecg = deep / (std::string(100, 'f') + ".ECG");
        ASSERT_GT(ecg.string().size(), 259u);
        EXPECT_EQ(test::Save(ecg, picture), 1);
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_EQ(test::ReadFile(deep / (std::string(100, 'f') + ".EPL")), ExpectedPalette(picture));
    }
    test::ScratchDir other;
    // Appending "" adds the trailing separator to the count. With a prefix of 20 bytes and a
    // PATH_MAX of 4096, the stem is 4072 and the palette path 20 + 4072 + 4 = 4096 bytes, which
    // leaves no room for the terminator.
    const std::size_t stem = PATH_MAX - (other.path() / "").string().size() - 4;  // ".EPL" and the terminator
    test::BoxRecorder boxes;
    test::Picture picture(4, 4);
    EXPECT_EQ(test::Save(other / (std::string(stem, 'l') + ".ECG"), picture), 0);
    ExpectOnlyMessage(boxes, kPaletteNotWritten);
    EXPECT_EQ(EntriesIn(other.path()), 0u);
}

// An image path that already ends in .EPL would have the image file overwrite
// the palette file just written and still report success: refused up front.
TEST_F(Save, RefusesAnImagePathThatIsItsOwnPalettePath) {
    // The comparison ignores case: sky.epl is refused too, even where the file system would keep
    // it apart from sky.EPL.
    for (const char* name : {"sky.EPL", "sky.epl", "sky.Epl"}) {
        test::BoxRecorder boxes;
        test::Picture picture(4, 4);
        EXPECT_EQ(test::Save(dir / name, picture), 0) << name;
        ExpectOnlyMessage(boxes, kPaletteNotWritten);
        EXPECT_EQ(EntriesIn(dir.path()), 0u) << name;
    }
}

// A path is data, never a format: printf directives in it appear as they are.
TEST_F(Save, PutsThePathIntoTheQuestionAsItIs) {
    // Used as a format, %s and %d would be replaced and %n would store through an argument that
    // was never passed.
    const fs::path odd = dir / "%s%n%d.ECG";
    const fs::path oddPalette = dir / "%s%n%d.EPL";
    test::WriteFile(oddPalette, oldPalette);
    test::BoxRecorder boxes({IDNO});
    test::Picture picture(4, 4);
    EXPECT_EQ(test::Save(odd, picture), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_NE(boxes.boxes()[0].text.find(oddPalette.string()), std::string::npos);
}

// The disk fills up while the palette file is written: the failure is caught
// at the flush, the user is told, and the short file is removed.
TEST_F(Save, FailsAndRemovesThePaletteFileWhenTheDiskIsFull) {
    // /dev/full can be opened and read, so the question comes first, but writes to it fail with
    // "no space left".
    fs::create_symlink("/dev/full", palette);
    test::BoxRecorder boxes({IDYES});
    test::Picture picture(4, 4);
    EXPECT_EQ(test::Save(image, picture), 0);
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[1].text, kPaletteNotWritten);
    // symlink_status looks at the link itself; plain exists(palette) would follow it to the
    // device.
    EXPECT_FALSE(fs::exists(fs::symlink_status(palette)));
    EXPECT_FALSE(fs::exists(image));
}

TEST_F(Save, FailsAndRemovesTheImageFileWhenTheDiskIsFull) {
    fs::create_symlink("/dev/full", image);
    test::BoxRecorder boxes;
    // The 90000 bytes cannot wait in the buffer until the end, so here a write can fail before the
    // last flush. No palette exists yet, so no question is asked.
    test::Picture picture(300, 300);  // rows larger than one stdio buffer
    EXPECT_EQ(test::Save(image, picture), 0);
    ExpectOnlyMessage(boxes, kImageNotWritten);
    EXPECT_EQ(test::ReadFile(palette), ExpectedPalette(picture));
    EXPECT_FALSE(fs::exists(fs::symlink_status(image)));
}

// The file-size limit is reached while one of the files is written: the
// failing write is caught (SIGXFSZ ignored), the user is told which file, the
// short file is removed, and a palette file written before it stays complete.
TEST_F(Save, FailsAndRemovesTheFileThatReachesTheFileSizeLimit) {
    struct Case {
        const char* what;
        rlim_t limit;
        const char* message;
        bool paletteKept;
    };
    // 300 is below the 544 bytes of the palette, so that file fails first. 45000 lets the palette
    // through and stops the image about halfway through its 90032 bytes.
    const Case cases[] = {{"palette", 300, kPaletteNotWritten, false}, {"image rows", 45000, kImageNotWritten, true}};
    for (const Case& c : cases) {
        test::ScratchDir here;
        const fs::path ecg = here / "sky.ECG", epl = here / "sky.EPL";
        test::Picture picture(300, 300);  // 90000 bytes of rows
        // The limit and the ignored signal stay in the child; a lowered hard limit could not be
        // raised again by an ordinary process and would hamper later tests.
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            test::BoxRecorder boxes;
            const std::int32_t result = test::Save(ecg, picture);
            const bool told = boxes.boxes().size() == 1 && boxes.boxes()[0].text == c.message;
            // _exit runs no destructors, so the child's copy of here does not delete the folder
            // that the parent examines next. The exit code is the only result handed back.
            _exit(result == 0 && told ? 0 : 1);
        }
        int status = 0;
        // The files may be checked only after the child has ended.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        EXPECT_FALSE(fs::exists(ecg)) << c.what;
        if (c.paletteKept)
            EXPECT_EQ(test::ReadFile(epl), ExpectedPalette(picture)) << c.what;
        else
            EXPECT_FALSE(fs::exists(epl)) << c.what;
    }
}

// Saves to different paths share nothing, so they may run at the same time.
TEST(ConcurrentSaves, EachFileComesOutRight) {
    test::ScratchDir dir;
    // One recorder serves all threads. Each stem is used once, so no question is due and its list
    // must stay empty.
    test::BoxRecorder boxes;
    constexpr int kThreads = 8;
    constexpr int kRounds = 60;
    std::vector<std::thread> threads;
    // One slot for each thread, so counting needs no lock.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Sizes run from 17 by 9 to 108 by 44, and pixels and colours vary with t as well, so
            // data mixed up between threads would show.
            test::Picture picture(17 + t * 13, 9 + t * 5);
            for (std::size_t i = 0; i < picture.pixels.size(); ++i)
                picture.pixels[i] = static_cast<std::uint8_t>(i * (t + 1));
            for (auto& e : picture.bitmap.palette) e.red = static_cast<std::uint8_t>(e.red + 40 * t);
            const Bytes ecg = ExpectedImage(picture);
            const Bytes epl = ExpectedPalette(picture);
            for (int r = 0; r < kRounds; ++r) {
                const std::string stem = "t" + std::to_string(t) + "r" + std::to_string(r);
                if (test::Save(dir / (stem + ".ECG"), picture) != 1 || test::ReadFile(dir / (stem + ".ECG")) != ecg ||
                    test::ReadFile(dir / (stem + ".EPL")) != epl) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    // Joining first makes the counts final before they are read.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << t;
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
