// eel-save and eel-view through their command lines: exit codes, messages and
// the files they leave, with pictures the tests make themselves.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <grp.h>
#include <signal.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/reference.h"
#include "tests/support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& path) {
    const Bytes b = test::ReadFile(path);
    return std::string(b.begin(), b.end());
}

// How a program is started beyond its arguments: variables (NAME=value) put
// before the tests' own environment, a file-size limit, and whether it runs
// as an unprivileged user (root may write in any folder).
struct Conditions {
    std::vector<std::string> env;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool unprivileged = false;
    rlim_t addressSpaceLimit = RLIM_INFINITY;
    std::string input = "/dev/null";  // what standard input reads
};

constexpr uid_t kNobody = 65534;

// Runs a program in dir, in a session of its own so that it has no terminal
// to ask on, and collects what it wrote.
Outcome Start(const test::ScratchDir& dir, std::vector<std::string> args, Conditions conditions = {}) {
    const fs::path out = dir / ".stdout", err = dir / ".stderr";
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : conditions.env) envp.push_back(e.data());
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    Outcome run{-1, {}, {}};
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int in = open(conditions.input.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(125);
        if (chdir(dir.path().c_str()) != 0) _exit(125);
        if (conditions.fileSizeLimit != RLIM_INFINITY) {
            // The signal is left as it is: the programs themselves must see
            // to it that a write past the limit fails instead of killing them.
            const rlimit limit{conditions.fileSizeLimit, conditions.fileSizeLimit};
            signal(SIGXFSZ, SIG_DFL);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (conditions.addressSpaceLimit != RLIM_INFINITY) {
            const rlimit limit{conditions.addressSpaceLimit, conditions.addressSpaceLimit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        }
        if (conditions.unprivileged && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(125);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = Slurp(out);
    run.err = Slurp(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

std::size_t Lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// What the preview must show for an original colour: its low 3 bits replaced by its top 3.
std::uint8_t AsShown(std::uint8_t c) {
    return static_cast<std::uint8_t>((c & 0xF8) | (c >> 5));
}

class Tools : public ::testing::Test {
protected:
    test::ScratchDir dir;
    Outcome Save(std::vector<std::string> args, Conditions conditions = {}) {
        args.insert(args.begin(), EEL_SAVE);
        return Start(dir, args, conditions);
    }
    Outcome View(std::vector<std::string> args, Conditions conditions = {}) {
        args.insert(args.begin(), EEL_VIEW);
        return Start(dir, args, conditions);
    }
    std::string Fixture(const std::string& name, const Bytes& bytes) {
        test::WriteFile(dir / name, bytes);
        return (dir / name).string();
    }
    // Neither file of the pair was written for this stem.
    bool NothingWrittenFor(const std::string& stem) {
        return !fs::exists(dir / (stem + ".ECG")) && !fs::exists(dir / (stem + ".EPL"));
    }
};

struct RoundTrip {
    const char* name;
    fixtures::Indexed picture;
    Bytes file;
};

// Every picture comes back through eel-save and eel-view with the same
// indices and each colour as the X680x0 shows it.
TEST_F(Tools, PicturesComeBackThroughSaveAndView) {
    const fixtures::Indexed two = fixtures::Pattern(13, 7, 2);
    const fixtures::Indexed sixteen = fixtures::Pattern(21, 9, 16);
    const fixtures::Indexed many = fixtures::Pattern(37, 11, 256);
    const fixtures::Indexed some = fixtures::Pattern(8, 8, 100);
    const fixtures::Indexed four = fixtures::Pattern(19, 5, 4);
    const RoundTrip cases[] = {
        {"bmp1", two, fixtures::Bmp(two, 1)},
        {"bmp4", sixteen, fixtures::Bmp(sixteen, 4)},
        {"bmp8", many, fixtures::Bmp(many, 8)},
        {"bmp8-100", some, fixtures::Bmp(some, 8)},
        {"bmp8-topdown", many, fixtures::Bmp(many, 8, true)},
        {"bmp1-topdown", two, fixtures::Bmp(two, 1, true)},
        {"rle8", many, fixtures::BmpRle(many, 1, fixtures::Rle8(many))},
        {"rle4", sixteen, fixtures::BmpRle(sixteen, 2, fixtures::Rle4(sixteen))},
        {"png1", two, fixtures::PalettePng(two, 1)},
        {"png2", four, fixtures::PalettePng(four, 2)},
        {"png4", sixteen, fixtures::PalettePng(sixteen, 4)},
        {"png8", many, fixtures::PalettePng(many, 8)},
        {"png8-interlaced", many, fixtures::PalettePng(many, 8, true)},
    };
    for (const RoundTrip& c : cases) {
        const std::string source = Fixture(std::string(c.name) + (c.name[0] == 'p' ? ".png" : ".bmp"), c.file);
        const Outcome saved = Save({source});
        ASSERT_EQ(saved.status, 0) << c.name << ": " << saved.err;
        EXPECT_NE(saved.out.find(c.name + std::string(".ECG")), std::string::npos) << saved.out;
        const std::string image = (dir / (std::string(c.name) + ".ECG")).string();
        const Outcome viewed = View({image});
        ASSERT_EQ(viewed.status, 0) << c.name << ": " << viewed.err;
        fixtures::Indexed back;
        ASSERT_TRUE(fixtures::ReadPalettePng((dir / (std::string(c.name) + ".ECG.png")).string(), back)) << c.name;
        EXPECT_EQ(back.width, c.picture.width) << c.name;
        EXPECT_EQ(back.height, c.picture.height) << c.name;
        EXPECT_EQ(back.pixels, c.picture.pixels) << c.name;
        ASSERT_EQ(back.palette.size(), 256u) << c.name;
        for (std::size_t i = 0; i < 256; ++i) {
            const fixtures::Colour want =
                i < c.picture.palette.size() ? c.picture.palette[i] : fixtures::Colour{0, 0, 0};
            EXPECT_EQ(back.palette[i].red, AsShown(want.red)) << c.name << " entry " << i;
            EXPECT_EQ(back.palette[i].green, AsShown(want.green)) << c.name << " entry " << i;
            EXPECT_EQ(back.palette[i].blue, AsShown(want.blue)) << c.name << " entry " << i;
        }
    }
}

// Grey PNGs come in as a palette of evenly spaced greys.
TEST_F(Tools, GreyPngBecomesAPaletteOfGreys) {
    for (int depth : {1, 2, 4, 8}) {
        const fixtures::Indexed grey = fixtures::Pattern(9, 6, std::size_t{1} << depth);
        const std::string name = "grey" + std::to_string(depth);
        // Of 8 bits its greys fall together on the X680x0's 32: reduced by
        // default (below); --keep-palette keeps its indices.
        std::vector<std::string> args = {Fixture(name + ".png", fixtures::GreyPng(grey, depth))};
        if (depth == 8) args.insert(args.begin(), "--keep-palette");
        const Outcome run = Save(args);
        ASSERT_EQ(run.status, 0) << depth;
        EXPECT_EQ(run.err.find("fall on"), std::string::npos) << depth << ": " << run.err;
        // Evenly spaced greys from black to white, the rest of the palette black.
        std::uint8_t entries[1024] = {};
        const int levels = 1 << depth;
        for (int v = 0; v < levels; ++v)
            for (int channel = 0; channel < 3; ++channel)
                entries[4 * v + channel] = static_cast<std::uint8_t>(v * 255 / (levels - 1));
        EXPECT_EQ(test::ReadFile(dir / (name + ".EPL")), reference::PaletteFile(entries)) << depth;
        const Bytes ecg = test::ReadFile(dir / (name + ".ECG"));
        EXPECT_EQ(Bytes(ecg.begin(), ecg.end() - 32), grey.pixels) << depth;
    }
}

// A palette whose colours fall together on the X680x0 is reduced and
// dithered, with a note that says why; one whose colours stay apart keeps
// its indices; --keep-palette keeps them anyway, and excludes --reduce.
TEST_F(Tools, PalettesThatFallTogetherAreReduced) {
    // A ramp of 64 greys, 0 to 63: on the X680x0, 8 of them.
    fixtures::Indexed ramp;
    ramp.width = 64;
    ramp.height = 4;
    for (int v = 0; v < 64; ++v) ramp.palette.push_back(fixtures::Colour{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)});
    for (std::uint32_t y = 0; y < ramp.height; ++y)
        for (std::uint32_t x = 0; x < ramp.width; ++x) ramp.pixels.push_back(static_cast<std::uint8_t>(x));
    const std::string file = Fixture("ramp.png", fixtures::PalettePng(ramp, 8));
    const Outcome reduced = Save({file});
    ASSERT_EQ(reduced.status, 0) << reduced.err;
    EXPECT_NE(reduced.err.find("note: its palette's 64 colours fall on 8 of the X680x0's: reduced and dithered"),
              std::string::npos)
        << reduced.err;
    EXPECT_NE(reduced.out.find("reduced to"), std::string::npos) << reduced.out;
    const Bytes dithered = test::ReadFile(dir / "ramp.ECG");
    const Outcome kept = Save({"--yes", "--keep-palette", file});
    ASSERT_EQ(kept.status, 0) << kept.err;
    const Bytes indices = test::ReadFile(dir / "ramp.ECG");
    EXPECT_EQ(Bytes(indices.begin(), indices.end() - 32), ramp.pixels);
    EXPECT_NE(dithered, indices);
    // Apart on the X680x0: kept, no note.
    const Outcome apart = Save({"--yes", Fixture("apart.png", fixtures::PalettePng(fixtures::Pattern(9, 6, 16), 8))});
    EXPECT_EQ(apart.err.find("fall on"), std::string::npos) << apart.err;
    const Bytes own = test::ReadFile(dir / "apart.ECG");
    EXPECT_EQ(Bytes(own.begin(), own.end() - 32), fixtures::Pattern(9, 6, 16).pixels);
    const Outcome both = Save({"--keep-palette", "--reduce", file});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--keep-palette excludes --reduce and --colors"), std::string::npos) << both.err;
}

TEST_F(Tools, SavesTheHostsBottomUpBufferAsTopDownRows) {
    const fixtures::Indexed p = fixtures::Pattern(5, 4, 16);
    const std::string source = Fixture("p.bmp", fixtures::Bmp(p, 8));
    ASSERT_EQ(Save({"-o", (dir / "OUT.ECG").string(), source}).status, 0);
    Bytes expected = p.pixels;
    const Bytes end = reference::ImageEndBlocks(5, 4);
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(test::ReadFile(dir / "OUT.ECG"), expected);
    EXPECT_EQ(test::ReadFile(dir / "OUT.EPL").size(), 544u);
    EXPECT_FALSE(fs::exists(dir / "p.ECG"));
}

struct BadInput {
    const char* name;
    Bytes bytes;
    const char* says;
};

TEST_F(Tools, BadPicturesGetOneClearLineAndNoFile) {
    const fixtures::Indexed p = fixtures::Pattern(10, 6, 16);
    Bytes truncatedBmp = fixtures::Bmp(p, 8);
    truncatedBmp.resize(truncatedBmp.size() - 7);
    Bytes truncatedPng = fixtures::PalettePng(p, 8);
    truncatedPng.resize(truncatedPng.size() / 2);
    fixtures::Indexed pastPalette = fixtures::Pattern(4, 4, 16);
    pastPalette.palette.resize(3);
    Bytes huge = fixtures::Bmp(p, 8);
    huge[18] = 0x70;  // width 0x11170 = 70000
    huge[19] = 0x11;
    huge[20] = 0x01;
    huge[22] = 0x70;  // height 70000: more pixels than are decoded
    huge[23] = 0x11;
    huge[24] = 0x01;
    Bytes runPastRow = fixtures::BmpRle(p, 1, Bytes{20, 1, 0, 1});
    Bytes noEnd = fixtures::BmpRle(p, 1, Bytes{10, 1, 0, 0});
    const Bytes jpeg = fixtures::PhotoJpeg(fixtures::Gradient(8, 8));
    const BadInput cases[] = {
        {"text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a picture this program reads"},
        {"empty.png", Bytes{}, "not a picture this program reads"},
        {"truncated.bmp", truncatedBmp, "truncated BMP pixel data"},
        {"truncated.png", truncatedPng, "damaged PNG"},
        {"header.bmp", Bytes(truncatedBmp.begin(), truncatedBmp.begin() + 30), "truncated BMP header"},
        {"past.bmp", fixtures::Bmp(pastPalette, 8), "past the palette of 3 colours"},
        {"past.png", fixtures::PalettePng(pastPalette, 8), "past the palette of 3 colours"},
        {"huge.bmp", huge, "has more pixels than this program holds in memory"},
        {"huge.png", fixtures::PalettePng(fixtures::Pattern(70000, 1, 2), 1), "larger than an ECG file holds"},
        {"run.bmp", runPastRow, "past the end of a row"},
        {"noend.bmp", noEnd, "before its end-of-picture mark"},
        {"jpeg.jpg", Bytes(jpeg.begin(), jpeg.begin() + 200), "damaged JPEG"},
        {"gif.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0}, "damaged GIF"},
        {"webp.webp", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "damaged WebP"},
        {"heic.heic", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0}, "HEIC"},
    };
    for (const BadInput& c : cases) {
        const std::string path = Fixture(c.name, c.bytes);
        const Outcome run = Save({path});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(Lines(run.err), 1u) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("eel-save: " + path + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        const std::string stem = std::string(c.name).substr(0, std::string(c.name).find('.'));
        EXPECT_TRUE(NothingWrittenFor(stem)) << c.name;
    }
}

// A side of 65535 is the most an ECG file records: saved; 65536 is refused
// by every reader, naming the limit.
TEST_F(Tools, SidesUpTo65535AreSavedAndLongerOnesRefused) {
    struct Case {
        std::uint32_t width, height;
        bool png;
        bool saved;
    };
    const Case cases[] = {{65535, 1, false, true}, {1, 65535, false, true}, {65535, 1, true, true},
                          {1, 65535, true, true},  {65536, 1, false, false}, {1, 65536, false, false},
                          {65536, 1, true, false}, {1, 65536, true, false}};
    for (const Case& c : cases) {
        const fixtures::Indexed p = fixtures::Pattern(c.width, c.height, 2);
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string source =
            c.png ? Fixture(name + ".png", fixtures::PalettePng(p, 1)) : Fixture(name + ".bmp", fixtures::Bmp(p, 1));
        const Outcome run = Save({source});
        EXPECT_EQ(run.status, c.saved ? 0 : 1) << source << ": " << run.err;
        if (c.saved) {
            EXPECT_EQ(test::ReadFile(dir / (name + ".ECG")).size(), std::size_t{65535} + 32) << source;
        } else {
            EXPECT_NE(run.err.find("picture of " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                                   " is larger than an ECG file holds (65535 x 65535)"),
                      std::string::npos)
                << run.err;
            EXPECT_TRUE(NothingWrittenFor(name)) << source;
        }
        fs::remove(dir / (name + ".ECG"));
        fs::remove(dir / (name + ".EPL"));
    }
}

// UTF-8 names, as Linux gives them: the pair is named after the picture, in
// its own folder, whatever the bytes of its name, in a UTF-8 locale and in
// the C locale; eel-view finds the palette file by the same rule.
TEST_F(Tools, Utf8NamesGiveThePairTheNameOfThePicture) {
    const fixtures::Indexed p = fixtures::Pattern(5, 3, 16);
    const Bytes bmp = fixtures::Bmp(p, 8);
    fs::create_directories(dir / "v1.写");
    const std::string deep = std::string(150, 'd') + "/" + std::string(150, 'e');
    fs::create_directories(dir / deep);
    struct Case {
        const char* picture;
        const char* stem;  // of the pair, beside the picture
    };
    const Case cases[] = {
        {"写.bmp", "写"},
        {"café.bmp", "café"},
        {"🐱.bmp", "🐱"},
        {"v1.写/sky", "v1.写/sky"},
        {"成功.ECG.bmp", "成功.ECG"},
    };
    for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
        std::vector<Case> all(std::begin(cases), std::end(cases));
        const std::string longName = deep + "/写真";
        all.push_back({"", ""});
        for (const Case& c : all) {
            const std::string picture = c.picture[0] != '\0' ? c.picture : longName + ".bmp";
            const std::string stem = c.stem[0] != '\0' ? c.stem : longName;
            const std::string source = (dir / picture).string();
            test::WriteFile(source, bmp);
            const Outcome saved = Save({source}, {{locale}});
            ASSERT_EQ(saved.status, 0) << locale << " " << picture << ": " << saved.err;
            EXPECT_EQ(test::ReadFile(dir / (stem + ".ECG")).size(), 5u * 3u + 32u) << locale << " " << picture;
            EXPECT_EQ(test::ReadFile(dir / (stem + ".EPL")).size(), 544u) << locale << " " << picture;
            const Outcome viewed = View({(dir / (stem + ".ECG")).string(), "-o", (dir / "v.png").string()}, {{locale}});
            EXPECT_EQ(viewed.status, 0) << locale << " " << picture << ": " << viewed.err;
            EXPECT_NE(viewed.out.find(stem + ".EPL"), std::string::npos) << viewed.out;
            fs::remove(dir / (stem + ".ECG"));
            fs::remove(dir / (stem + ".EPL"));
            fs::remove(dir / "v.png");
        }
        ASSERT_GT((dir / (longName + ".EPL")).string().size(), 259u);
    }
}

// The replace question shows the path as it was typed; a byte that is no
// character of the locale's encoding shows as a replacement mark.
TEST_F(Tools, ReplaceQuestionShowsTheNameAsTyped) {
    const Bytes bmp = fixtures::Bmp(fixtures::Pattern(4, 4, 16), 8);
    struct Case {
        const char* stem;
        const char* shown;
    };
    const Case cases[] = {{"café", "café"}, {"写真", "写真"}, {"bad\xff", "bad\xef\xbf\xbd"}};
    for (const Case& c : cases) {
        test::WriteFile(dir / (std::string(c.stem) + ".bmp"), bmp);
        test::WriteFile(dir / (std::string(c.stem) + ".EPL"), {'o', 'l', 'd'});
        const Outcome run = Save({"--yes", (dir / (std::string(c.stem) + ".bmp")).string()}, {{"LC_ALL=C.UTF-8"}});
        EXPECT_EQ(run.status, 0) << c.stem << run.err;
        EXPECT_NE(run.err.find("パレットファイル「" + (dir / c.shown).string() + ".EPL」がすでに存在します。"),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(Tools, OtherPicturesOfTheCallAreStillSaved) {
    const fixtures::Indexed p = fixtures::Pattern(6, 6, 16);
    const Outcome run = Save({Fixture("a.bmp", fixtures::Bmp(p, 8)), Fixture("b.bmp", Bytes{'B', 'M'}),
                              (dir / "missing.bmp").string(), Fixture("c.png", fixtures::PalettePng(p, 4))});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(dir / "a.ECG"));
    EXPECT_TRUE(fs::exists(dir / "c.ECG"));
    EXPECT_TRUE(NothingWrittenFor("b"));
    EXPECT_NE(run.err.find("missing.bmp: cannot read"), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.out), 3u) << run.out;
    EXPECT_NE(run.out.find("\n2 of 4 pictures saved, 2 not saved\n"), std::string::npos) << run.out;
}

TEST_F(Tools, ReplaceQuestionIsAnsweredByTheFlagsOrNoWithoutATerminal) {
    const fixtures::Indexed p = fixtures::Pattern(6, 6, 16);
    const std::string source = Fixture("q.bmp", fixtures::Bmp(p, 8));
    const Bytes old = {'o', 'l', 'd'};
    struct Case {
        std::vector<std::string> flags;
        int status;
        bool replaced;
        const char* says;
    };
    const Case cases[] = {
        {{"--no"}, 1, false, "(answered No)"}, {{}, 1, false, "no terminal"}, {{"--yes"}, 0, true, "(answered Yes)"}};
    for (const Case& c : cases) {
        test::WriteFile(dir / "q.EPL", old);
        std::vector<std::string> args = c.flags;
        args.push_back(source);
        const Outcome run = Save(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find((dir / "q.EPL").string() + " exists; replace it with " + source + "?\n"),
                  std::string::npos)
            << run.err;
        // The plug-in asks only where the palette file is then replaced.
        EXPECT_EQ(run.err.find("パレットファイル「" + (dir / "q.EPL").string() + "」がすでに存在します。") !=
                      std::string::npos,
                  c.replaced)
            << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(test::ReadFile(dir / "q.EPL") == old, !c.replaced);
    }
}

// Reads what the terminal shows until text appears (any text, when text is
// empty, then until the program closes it) or two seconds pass.
bool ReadTerminal(int terminal, const std::string& text, std::string& seen) {
    for (int i = 0; i < 200 && (text.empty() || seen.find(text) == std::string::npos); ++i) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    return !text.empty() && seen.find(text) != std::string::npos;
}


// On a terminal the question is asked there, and the answer typed is taken.
TEST_F(Tools, AsksTheReplaceQuestionOnTheTerminal) {
    const fixtures::Indexed p = fixtures::Pattern(6, 6, 16);
    const std::string source = Fixture("t.bmp", fixtures::Bmp(p, 8));
    const struct {
        const char* typed;
        bool yes;
        bool quietStderr;  // 2>/dev/null: the question is still on the terminal
    } cases[] = {{"y\n", true, false}, {"n\n", false, false}, {"maybe\nY\n", true, false}, {"N\n", false, true}};
    for (const auto& c : cases) {
        const char* typed = c.typed;
        fs::remove(dir / "t.ECG");
        test::WriteFile(dir / "t.EPL", {'o', 'l', 'd'});
        int terminal = -1;
        const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.quietStderr) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
            }
            execl(EEL_SAVE, EEL_SAVE, source.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string seen;
        EXPECT_TRUE(ReadTerminal(terminal, "[y/n/a/q] ", seen)) << seen;
        EXPECT_NE(seen.find((dir / "t.EPL").string() + " exists; replace it with " + source + "?"), std::string::npos)
            << seen;
        const std::string answer = typed;
        EXPECT_EQ(write(terminal, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        ReadTerminal(terminal, "", seen);  // until the program closes it
        // Yes: the plug-in's question follows, answered with it (on standard error).
        EXPECT_EQ(seen.find("パレットファイル「" + (dir / "t.EPL").string() + "」がすでに存在します。") != std::string::npos,
                  c.yes && !c.quietStderr)
            << seen;
        int status = 0;
        waitpid(child, &status, 0);
        close(terminal);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.yes ? 0 : 1) << typed << seen;
        EXPECT_EQ(test::ReadFile(dir / "t.EPL").size(), c.yes ? 544u : 3u) << typed;
    }
}

// Neither program writes over the file it reads.
TEST_F(Tools, NeverWritesOverItsOwnInput) {
    const fixtures::Indexed p = fixtures::Pattern(4, 4, 16);
    const Bytes bmp = fixtures::Bmp(p, 8);
    const std::string source = Fixture("same.ecg", bmp);
    const Outcome save = Save({"-o", source, source});
    EXPECT_EQ(save.status, 1);
    EXPECT_NE(save.err.find("would write over the picture itself"), std::string::npos) << save.err;
    EXPECT_EQ(test::ReadFile(source), bmp);

    fs::rename(source, dir / "same.bmp");
    ASSERT_EQ(Save({(dir / "same.bmp").string()}).status, 0);
    const std::string image = (dir / "same.ECG").string();
    const Bytes ecg = test::ReadFile(image);
    for (const std::string& target : {image, (dir / "same.EPL").string()}) {
        const Outcome view = View({image, "-o", target});
        EXPECT_EQ(view.status, 1) << target;
        EXPECT_NE(view.err.find("would write over"), std::string::npos) << view.err;
    }
    EXPECT_EQ(test::ReadFile(image), ecg);
    EXPECT_EQ(test::ReadFile(dir / "same.EPL").size(), 544u);
}

TEST_F(Tools, PrintsWhatThePluginSaysOfItself) {
    const Outcome run = Save({"--info"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Vostrel"), std::string::npos);
    EXPECT_NE(run.out.find("X680x0 ECG (*.ECG)"), std::string::npos);
    EXPECT_NE(run.out.find("X680x0 EELのECGﾌｧｲﾙ形式でセーブ"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("0.00"), std::string::npos);
    EXPECT_NE(run.out.find("0x2001"), std::string::npos);
}

TEST_F(Tools, SaysWhichPluginFunctionIsMissing) {
    const Outcome notPlugin = Save({"--plugin", MSGBOX_LIBRARY, "--info"});
    EXPECT_EQ(notPlugin.status, 1);
    EXPECT_NE(notPlugin.err.find("has no function _QVEncode"), std::string::npos) << notPlugin.err;
    const Outcome missing = Save({"--plugin", (dir / "none.so").string(), "--info"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot load the plug-in"), std::string::npos) << missing.err;
}

// A usage error is one line naming what is wrong, then where help is, as
// GNU tools do: an unknown short option is named by its own letter.
TEST_F(Tools, UsageErrorsExitWithTwo) {
    struct Case {
        bool view;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {false, {}, "no picture given"},
        {false, {"--bogus", "a.bmp"}, "unknown option --bogus"},
        {false, {"-cx", "a.bmp"}, "unknown option -c"},
        {false, {"-Q"}, "unknown option -Q"},
        {false, {"--di", "a.bmp"}, "option '--di' is ambiguous: --disk, --dither, --dither-strength"},
        {false, {"-j", "0", "a.bmp"}, "--jobs takes a number from 1 to 64, not 0"},
        {false, {"--memory=8", "a.bmp"}, "--memory takes a number of MiB, 16 or more, not 8"},
        {false, {"-o", "sunset.jpg", "a.bmp"}, "-o sunset.jpg: the image file's name must end in .ECG"},
        {false, {"--yes", "--no", "a.bmp"}, "--yes and --no exclude each other"},
        {false, {"-o", "x.ECG", "a.bmp", "b.bmp"}, "-o names the image file of one picture, or a folder"},
        {false, {"-o", "x.ECG", "-o", "y.ECG", "a.bmp"}, "-o given twice"},
        {false, {"-o"}, "-o needs a value"},
        {false, {"--output"}, "--output needs a value"},
        {false, {"--info", "a.bmp"}, "--info takes no pictures"},
        {false, {"--dither=bogus", "a.png"}, "--dither takes diffusion, atkinson, none, ordered or blue-noise, not bogus"},
        {false, {"--dither-strength=101", "a.png"}, "--dither-strength takes a percentage from 0 to 100, not 101"},
        {false, {"--dither", "ordered", "--dither-strength", "50", "a.png"},
         "--dither-strength is for the modes that diffuse the error: diffusion or atkinson"},
        {false, {"--colors=1", "a.png"}, "--colors takes a number from 2 to 256, not 1"},
        {false, {"--colours=257", "a.png"}, "--colours takes a number from 2 to 256, not 257"},
        {false, {"--fit=40", "a.png"}, "--fit takes WIDTHxHEIGHT, for example 768x512, each side from 1 to 65535, not 40"},
        {false, {"--background=red", "a.png"}, "--background takes #RRGGBB, for example #FFFFFF, not red"},
        {false, {"--screen=640x480", "a.png"}, "--screen takes 512x512 or 256x256 (the X680x0's 256-colour screens), or none, not 640x480"},
        {false, {"--screen", "512x512", "--fit", "3x3", "a.png"}, "--screen and --fit exclude each other"},
        {false, {"--fill", "a.png"}, "--fill needs a box: --screen or --fit"},
        {false, {"--names=8.3", "a.png"}, "--names is the length of the names that --x68k-names and --disk give: it needs one of them"},
        {false, {"--pixel-aspect=4:0", "--fit=9x9", "a.png"}, "--pixel-aspect takes W:H, for example 4:3, each from 1 to 100, not 4:0"},
        {false, {"-"}, "a picture read from standard input (-) needs -o IMAGE.ECG"},
        {false, {"-o", "out/", "-", "-"}, "standard input (-) can be read once"},
        {true, {}, "no image file given"},
        {true, {"-x", "a.ECG"}, "unknown option -x"},
        {true, {"-o", "a.png", "-o", "b.png", "x.ECG"}, "-o given twice"},
        {true, {"-o", "a.png", "a.ECG", "b.ECG"}, "-o names the preview of one image file, or a folder"},
    };
    for (const Case& c : cases) {
        const Outcome run = c.view ? View(c.args) : Save(c.args);
        const std::string program = c.view ? "eel-view" : "eel-save";
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_EQ(run.err, program + ": " + c.says + "\nTry '" +
                               program + " --help'.\n")
            << c.says;
    }
    // Under a Japanese locale the options' errors are Japanese, from the same
    // catalogue; LANG=C English.
    const struct {
        const char* locale;
        const char* says;
    } languages[] = {
        {"LANG=ja_JP.UTF-8", "--colors に指定できるのは 2 から 256 までの数です（1 は指定できません）"},
        {"LC_ALL=ja_JP.UTF-8", "--colors に指定できるのは 2 から 256 までの数です（1 は指定できません）"},
        {"LANG=C", "--colors takes a number from 2 to 256, not 1"},
    };
    for (const auto& l : languages) {
        Conditions in;
        in.env = {l.locale};
        if (std::string(l.locale).rfind("LANG=", 0) == 0) in.env.push_back("LC_ALL=");
        in.env.push_back("LC_MESSAGES=");
        const Outcome run = Save({"--colors=1", "a.png"}, in);
        EXPECT_EQ(run.status, 2) << l.locale;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("eel-save: ") + l.says) << l.locale;
    }
    // The command lines' own usage errors too, and the hint after them.
    Conditions japanese;
    japanese.env = {"LC_ALL=ja_JP.UTF-8"};
    EXPECT_EQ(Save({}, japanese).err, "eel-save: 画像が指定されていません\n「eel-save --help」で使い方を表示します。\n");
    EXPECT_EQ(View({"--bogus", "a.ECG"}, japanese).err,
              "eel-view: --bogus というオプションはありません\n「eel-view --help」で使い方を表示します。\n");
}

struct BadPair {
    const char* name;
    Bytes ecg;
    Bytes epl;
    const char* says;
};

TEST_F(Tools, PreviewChecksBothFilesAndWritesNothingOnError) {
    const std::uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    const Bytes ecg = reference::ImageFile(3, 2, px);
    std::uint8_t entries[1024] = {};
    const Bytes epl = reference::PaletteFile(entries);
    Bytes longer = ecg;
    longer.insert(longer.begin(), 0);
    Bytes badTrailer = ecg;
    badTrailer[badTrailer.size() - 9] = 'X';
    Bytes badInfo = ecg;
    badInfo[badInfo.size() - 32] = 'P';
    Bytes badPalette = epl;
    badPalette[512] = 'C';
    const BadPair cases[] = {
        {"short", Bytes(10, 0), epl, "too short for an ECG file"},
        {"longer", longer, epl, "records 3 x 2, which takes 38 bytes, but has 39"},
        {"cut", Bytes(ecg.begin() + 1, ecg.end()), epl, "records 3 x 2"},
        {"trailer", badTrailer, epl, "does not end in an ECG type trailer"},
        {"info", badInfo, epl, "no ECG info block"},
        {"palettesize", ecg, Bytes(epl.begin(), epl.end() - 1), "palette file has 543 bytes, not 544"},
        {"palette", ecg, badPalette, "does not end in the EPL info block"},
        {"empty", reference::ImageFile(0, 0, px), epl, "the picture is empty"},
    };
    for (const BadPair& c : cases) {
        test::WriteFile(dir / (std::string(c.name) + ".ECG"), c.ecg);
        test::WriteFile(dir / (std::string(c.name) + ".EPL"), c.epl);
        const Outcome run = View({(dir / (std::string(c.name) + ".ECG")).string()});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(Lines(run.err), 1u) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(dir / (std::string(c.name) + ".png"))) << c.name;
    }
    test::WriteFile(dir / "alone.ECG", ecg);
    const Outcome alone = View({(dir / "alone.ECG").string()});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("its palette file " + (dir / "alone.EPL").string() + ": cannot read"), std::string::npos)
        << alone.err;
    EXPECT_EQ(View({(dir / "none.ECG").string()}).status, 1);
}

TEST_F(Tools, PreviewGoesWhereAsked) {
    const std::uint8_t px[4] = {0, 1, 1, 0};
    test::WriteFile(dir / "s.ECG", reference::ImageFile(2, 2, px));
    std::uint8_t entries[1024] = {};
    entries[4] = 0xFF;  // entry 1 blue
    test::WriteFile(dir / "s.EPL", reference::PaletteFile(entries));
    const Outcome run = View({(dir / "s.ECG").string(), "-o", (dir / "p.png").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find((dir / "p.png").string()), std::string::npos);
    fixtures::Indexed back;
    ASSERT_TRUE(fixtures::ReadPalettePng((dir / "p.png").string(), back));
    EXPECT_EQ(back.pixels, (Bytes{1, 0, 0, 1}));  // top row first: the buffer's last row
    EXPECT_EQ(back.palette[1].blue, 0xFF);
    EXPECT_EQ(back.palette[1].red, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Nothing is replaced unasked, every failure says why, and the command lines
// take what command-line users expect.
namespace {

class Careful : public Tools {
protected:
    fixtures::Indexed p = fixtures::Pattern(6, 5, 16);
    std::string Picture(const std::string& name) { return Fixture(name, fixtures::Bmp(p, 8)); }
};

// The preview goes to IMAGE.ECG.png, a name no picture has, and replaces an
// existing file only with --force, for the default name and for -o alike.
TEST_F(Careful, PreviewNeverReplacesAFileWithoutForce) {
    const Bytes original = fixtures::PalettePng(p, 8);
    const std::string photo = Fixture("photo.png", original);
    ASSERT_EQ(Save({photo}).status, 0);
    const std::string image = (dir / "photo.ECG").string();
    const Outcome first = View({image});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(fs::exists(dir / "photo.ECG.png"));
    EXPECT_EQ(test::ReadFile(photo), original);

    const Bytes mine = {'m', 'i', 'n', 'e'};
    struct Case {
        std::vector<std::string> args;
        const char* preview;
        bool replaced;
    };
    const Case cases[] = {
        {{image}, "photo.ECG.png", false},
        {{image, "-o", "mine.png"}, "mine.png", false},
        {{"--force", image}, "photo.ECG.png", true},
        {{"-f", "--output=mine.png", image}, "mine.png", true},
    };
    for (const Case& c : cases) {
        test::WriteFile(dir / c.preview, mine);
        const Outcome run = View(c.args);
        EXPECT_EQ(run.status, c.replaced ? 0 : 1) << c.preview << ": " << run.err;
        EXPECT_EQ(test::ReadFile(dir / c.preview) == mine, !c.replaced) << c.preview;
        if (!c.replaced) {
            EXPECT_EQ(Lines(run.err), 1u) << run.err;
            EXPECT_NE(run.err.find(std::string(c.preview) + " already exists: give --force to replace it"),
                      std::string::npos)
                << run.err;
        }
    }
    EXPECT_EQ(test::ReadFile(photo), original);
}

// eel-save asks before an existing image file is replaced, as the host's save
// dialog does: --no, and no terminal, leave both files byte for byte.
TEST_F(Careful, AnExistingImageFileIsReplacedOnlyWhenTheAnswerIsYes) {
    const std::string source = Picture("new.bmp");
    const Bytes oldImage = {'o', 'l', 'd', 'E', 'C', 'G'}, oldPalette = {'o', 'l', 'd'};
    struct Case {
        std::vector<std::string> flags;
        bool image, palette;  // the old files that are there
        int status;
        const char* question;
        const char* says;
    };
    const Case cases[] = {
        {{"--no"}, true, false, 1, "keep.ECG exists; replace it with new.bmp?", "(answered No)"},
        {{"--no"}, true, true, 1, "keep.ECG and keep.EPL exist; replace them with new.bmp?", "(answered No)"},
        {{}, true, false, 1, "keep.ECG exists; replace it with new.bmp?", "(no terminal to answer on: No)"},
        {{"-y"}, true, true, 0, "keep.ECG and keep.EPL exist; replace them with new.bmp?", "(answered Yes)"},
        {{"-y"}, false, true, 0, "keep.EPL exists; replace it with new.bmp?", "(answered Yes)"},
        {{"-y"}, true, false, 0, "keep.ECG exists; replace it with new.bmp?", "(answered Yes)"},
    };
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    for (const Case& c : cases) {
        fs::remove(dir / "keep.ECG");
        fs::remove(dir / "keep.EPL");
        if (c.image) test::WriteFile(dir / "keep.ECG", oldImage);
        if (c.palette) test::WriteFile(dir / "keep.EPL", oldPalette);
        std::vector<std::string> args = c.flags;
        for (const char* a : {"-o", "keep.ECG"}) args.push_back(a);
        args.push_back("new.bmp");
        const Outcome run = Save(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // One question for the pair, naming the picture; the plug-in's own
        // comes only where a palette file is replaced, answered as the pair was.
        EXPECT_EQ(count(run.err, "replace"), 1u) << run.err;
        EXPECT_NE(run.err.find(std::string(c.question) + "\n" + c.says), std::string::npos) << run.err;
        const bool replaced = c.status == 0;
        EXPECT_EQ(count(run.err, "パレットファイル「keep.EPL」がすでに存在します。"), replaced && c.palette ? 1u : 0u)
            << run.err;
        if (replaced) {
            EXPECT_EQ(test::ReadFile(dir / "keep.ECG").size(), 6u * 5u + 32u);
            EXPECT_EQ(test::ReadFile(dir / "keep.EPL").size(), 544u);
        } else {
            EXPECT_EQ(test::ReadFile(dir / "keep.ECG"), oldImage);
            EXPECT_EQ(fs::exists(dir / "keep.EPL"), c.palette);
            if (c.palette) {
                EXPECT_EQ(test::ReadFile(dir / "keep.EPL"), oldPalette);
            }
            EXPECT_NE(run.err.find(std::string("not saved: ") + (c.palette ? "keep.ECG and keep.EPL" : "keep.ECG") +
                                   " kept"),
                      std::string::npos)
                << run.err;
        }
    }
}

// -o naming a folder saves there under the picture's own name, for one
// picture or several; a folder that does not exist is an error.
TEST_F(Careful, OutputIntoAFolder) {
    fs::create_directories(dir / "out");
    const std::string a = Picture("a.bmp"), b = Picture("b.bmp");
    for (const char* folder : {"out", "out/"}) {
        const Outcome one = Save({"-o", folder, a});
        EXPECT_EQ(one.status, 0) << folder << ": " << one.err;
        EXPECT_EQ(test::ReadFile(dir / "out/a.EPL").size(), 544u) << folder;
        EXPECT_TRUE(fs::exists(dir / "out/a.ECG")) << folder;
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
    }
    const Outcome several = Save({"--output=out", a, b});
    EXPECT_EQ(several.status, 0) << several.err;
    for (const char* name : {"out/a.ECG", "out/a.EPL", "out/b.ECG", "out/b.EPL"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_FALSE(fs::exists(dir / "out.EPL"));
    EXPECT_FALSE(fs::exists(dir / "out/.EPL"));

    const Outcome missing = Save({"-o", "nowhere/", a});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the folder nowhere/ does not exist"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// A save that must fail says why in one more line, and one that eel-save can
// see will fail leaves every file as it was.
TEST_F(Careful, AFailedSaveSaysWhy) {
    const std::string source = Picture("p.bmp");
    fs::create_directories(dir / "folder.ECG");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::string longName = std::string(300, 'n') + ".ECG";
    const Case cases[] = {
        {{"-o", "missing/p.ECG", source}, "the folder missing does not exist"},
        {{"-o", longName, source}, "is too long for the file system"},
        {{"-o", "p.EPL", source}, "-o p.EPL: the image file's name must end in .ECG"},
        {{"--yes", "-o", "p.bmp", source}, "-o p.bmp: the image file's name must end in .ECG"},
        {{"-o", "folder.ECG", source}, "folder.ECG/p.ECG"},  // into the folder, not a stray file
        {{"-o", "p.bmp/x.ECG", source}, "p.bmp is not a folder"},
    };
    for (const Case& c : cases) {
        const Outcome run = Save(c.args);
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << c.args[1] << ": " << run.err;
    }
    for (const char* name : {"missing", "p.EPL", "p.ECG"}) EXPECT_FALSE(fs::exists(dir / name)) << name;

    // A file-size limit below the image file's size: known before anything
    // is written, so neither file is, and the limit is named.
    const Outcome limited = Save({source}, Conditions{{}, 1000, false});
    const fixtures::Indexed wide = fixtures::Pattern(100, 20, 16);
    const std::string big = Fixture("big.bmp", fixtures::Bmp(wide, 8));
    const Outcome over = Save({big}, Conditions{{}, 1000, false});
    EXPECT_EQ(limited.status, 0) << limited.err;  // 6 x 5 fits
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("big.ECG (2032 bytes) is larger than the file-size limit of 1000 bytes"),
              std::string::npos)
        << over.err;
    EXPECT_FALSE(fs::exists(dir / "big.EPL"));
    EXPECT_FALSE(fs::exists(dir / "big.ECG"));
}

// A folder the user may not write in: eel-save tells before the plug-in
// touches a file, so that an existing palette file there stays as it was.
// Root may write anywhere: the program runs as an unprivileged user.
TEST_F(Careful, AFolderThatCannotBeWrittenInIsNamedAndNothingChanges) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to change to another user";
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "locked");
    const std::string source = Picture("locked/p.bmp");
    const Bytes old = {'o', 'l', 'd'};
    test::WriteFile(dir / "locked/p.EPL", old);
    fs::permissions(dir / "locked/p.EPL", fs::perms::all);
    fs::permissions(dir / "locked/p.bmp", fs::perms::all);
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    const Outcome run = Save({"--yes", source}, Conditions{{}, RLIM_INFINITY, true});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no permission to write in the folder " + (dir / "locked").string()), std::string::npos)
        << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_EQ(test::ReadFile(dir / "locked/p.EPL"), old);
    EXPECT_FALSE(fs::exists(dir / "locked/p.ECG"));
}

// What is not a regular file, or longer than any picture, is refused with one
// line without being read to its end; the rest of the call goes on.
TEST_F(Careful, ReadsAreBounded) {
    const std::string next = Picture("next.bmp");
    const Outcome zero = Save({"/dev/zero", next});
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(Lines(zero.err), 1u) << zero.err;
    EXPECT_NE(zero.err.find("eel-save: /dev/zero: not a regular file"), std::string::npos) << zero.err;
    EXPECT_TRUE(fs::exists(dir / "next.ECG"));

    const Outcome view = View({"/dev/zero", "-o", "z.png"});
    EXPECT_EQ(view.status, 1);
    EXPECT_EQ(Lines(view.err), 1u) << view.err;
    EXPECT_NE(view.err.find("not a regular file"), std::string::npos) << view.err;

    // Sparse files just past each cap: refused by their size at once.
    const struct {
        const char* name;
        std::uint64_t size;
        bool view;
    } huge[] = {{"huge.bmp", (std::uint64_t{1} << 31) + (std::uint64_t{17} << 20), false},
                {"huge.ECG", std::uint64_t{65535} * 65535 + 33, true}};
    for (const auto& h : huge) {
        {
            std::FILE* f = std::fopen((dir / h.name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        fs::resize_file(dir / h.name, h.size);
        const Outcome run = h.view ? View({h.name}) : Save({h.name});
        EXPECT_EQ(run.status, 1) << h.name;
        EXPECT_NE(run.err.find("bytes is larger than any"), std::string::npos) << h.name << ": " << run.err;
        fs::remove(dir / h.name);
    }
}

// Options as command-line users expect them.
TEST_F(Careful, OptionsTakeTheCommonForms) {
    const std::string source = Picture("opt.bmp");
    Picture("-dash.bmp");
    struct Case {
        std::vector<std::string> args;
        const char* image;
    };
    const Case cases[] = {
        {{"--output=a1.ECG", "opt.bmp"}, "a1.ECG"},
        {{"-oa2.ECG", "opt.bmp"}, "a2.ECG"},
        {{"--output", "a3.ECG", "opt.bmp"}, "a3.ECG"},
        {{"opt.bmp", "-o", "a4.ECG"}, "a4.ECG"},
        {{"--", "-dash.bmp"}, "-dash.ECG"},
    };
    for (const Case& c : cases) {
        const Outcome run = Save(c.args);
        EXPECT_EQ(run.status, 0) << c.image << ": " << run.err;
        EXPECT_TRUE(fs::exists(dir / c.image)) << c.image;
    }
    // eel-view takes -- too.
    fs::rename(dir / "-dash.ECG", dir / "-v.ECG");
    fs::rename(dir / "-dash.EPL", dir / "-v.EPL");
    EXPECT_EQ(View({"--", "-v.ECG"}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "-v.ECG.png"));

    for (const char* program : {EEL_SAVE, EEL_VIEW}) {
        const Outcome version = Start(dir, {program, "--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, fs::path(program).filename().string() + " (Vostrel) " VOSTREL_VERSION "\n");
    }
}

// --plugin takes a file name as a path: a bare name is the file in the
// current folder, never one the library search path finds.
TEST_F(Careful, PluginNameIsAPathEvenWithoutASlash) {
    const std::string libraries = fs::path(MSGBOX_LIBRARY).parent_path().string();
    const Outcome bare = Save({"--plugin", fs::path(PLUGIN_LIBRARY).filename().string(), "--info"},
                              {{"LD_LIBRARY_PATH=" + libraries}});
    EXPECT_EQ(bare.status, 1) << bare.out;
    EXPECT_NE(bare.err.find("cannot load the plug-in ./"), std::string::npos) << bare.err;
    fs::copy_file(PLUGIN_LIBRARY, dir / "here.so");
    const Outcome here = Save({"--plugin=here.so", "--info"}, {{"LD_LIBRARY_PATH=" + libraries}});
    EXPECT_EQ(here.status, 0) << here.err;
}

// Names from FAT or X680x0 media come in lower case: a palette file whose
// name differs in case only is found, and named.
TEST_F(Careful, PaletteFileFoundIgnoringCase) {
    const std::uint8_t px[4] = {0, 1, 1, 0};
    std::uint8_t entries[1024] = {};
    struct Case {
        const char* image;
        const char* palette;
        bool found;
    };
    const Case cases[] = {{"low.ecg", "low.epl", true}, {"UP.ECG", "up.Epl", true}, {"n.ecg", "m.epl", false}};
    for (const Case& c : cases) {
        test::WriteFile(dir / c.image, reference::ImageFile(2, 2, px));
        test::WriteFile(dir / c.palette, reference::PaletteFile(entries));
        const Outcome run = View({c.image});
        EXPECT_EQ(run.status, c.found ? 0 : 1) << c.image << ": " << run.err;
        if (c.found) {
            EXPECT_NE(run.out.find("found as " + std::string(c.palette)), std::string::npos) << run.out;
        }
    }
}

// --help and the manual page name the same options, each whole name both
// ways, and the exit codes.
std::set<std::string> LongOptions(const std::string& text, const std::string& dashes) {
    std::set<std::string> names;
    for (std::size_t at = text.find(dashes); at != std::string::npos; at = text.find(dashes, at + 1)) {
        std::size_t end = at + dashes.size();
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-' ||
                (text[end] == '\\' && end + 1 < text.size() && text[end + 1] == '-'))) {
            end += text[end] == '\\' ? 2 : 1;
        }
        std::string name;
        for (std::size_t i = at + dashes.size(); i < end; ++i)
            if (text[i] != '\\') name += text[i];
        while (!name.empty() && name.back() == '-') name.pop_back();
        if (!name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) != 0) names.insert(name);
        at = end - 1;
    }
    return names;
}

TEST_F(Careful, HelpAndManualPageAgree) {
    for (const char* program : {EEL_SAVE, EEL_VIEW}) {
        const std::string name = fs::path(program).filename().string();
        const Outcome help = Start(dir, {program, "--help"});
        ASSERT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos) << help.out;
        const std::string manual = Slurp(fs::path(SOURCE_DIR) / "docs/man" / (name + ".1"));
        ASSERT_FALSE(manual.empty()) << name;
        const std::set<std::string> inHelp = LongOptions(help.out, "--");
        const std::set<std::string> inManual = LongOptions(manual, "\\-\\-");
        EXPECT_GT(inHelp.size(), 3u) << name;
        for (const std::string& option : inHelp) EXPECT_EQ(inManual.count(option), 1u) << name << ": --" << option << " not in the manual";
        for (const std::string& option : inManual) EXPECT_EQ(inHelp.count(option), 1u) << name << ": --" << option << " not in --help";
        EXPECT_NE(manual.find(".SH EXIT STATUS"), std::string::npos) << name;
        // The Japanese help names the same options.
        Conditions japanese;
        japanese.env = {"LC_ALL=ja_JP.UTF-8"};
        const Outcome ja = Start(dir, {program, "--help"}, japanese);
        ASSERT_EQ(ja.status, 0);
        EXPECT_NE(ja.out.find("終了ステータス：0"), std::string::npos) << ja.out;
        EXPECT_EQ(LongOptions(ja.out, "--"), inHelp) << name;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Every common picture in, reduced to the X680x0's colours.
namespace {

class Photographs : public Tools {};

// The last 32 bytes of an ECG file record its width and height.
std::pair<unsigned, unsigned> RecordedSize(const Bytes& ecg) {
    const std::uint8_t* info = ecg.data() + ecg.size() - 32;
    return {static_cast<unsigned>((info[4] << 8) | info[5]), static_cast<unsigned>((info[6] << 8) | info[7])};
}

TEST_F(Photographs, TrueColourPicturesOfEveryFormatAreReducedAndSaved) {
    const fixtures::Photo photo = fixtures::Gradient(40, 24);
    const fixtures::Photo clear = fixtures::Gradient(40, 24, true);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"a.png", fixtures::PhotoPng(photo, 2, 8)},    {"b.png", fixtures::PhotoPng(photo, 2, 16)},
        {"c.png", fixtures::PhotoPng(clear, 6, 8)},    {"d.jpg", fixtures::PhotoJpeg(photo)},
        {"e.jpg", fixtures::PhotoJpeg(photo, true)},   {"f.webp", fixtures::PhotoWebp(photo)},
        {"g.bmp", fixtures::PhotoBmp(photo, 24)},      {"h.bmp", fixtures::PhotoBmp(photo, 32, true)},
        {"i.bmp", fixtures::PhotoBmp(photo, 16)},      {"j.tif", fixtures::PhotoTiff(photo, false)},
        {"k.heic", fixtures::PhotoHeif(photo, false)}, {"l.avif", fixtures::PhotoHeif(photo, true)},
    };
    for (const Case& c : cases) {
        const Outcome run = Save({Fixture(c.name, c.file)});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        const std::string stem = std::string(c.name).substr(0, 1);
        EXPECT_NE(run.out.find(": 40 x 24, "), std::string::npos) << c.name << ": " << run.out;
        EXPECT_NE(run.out.find("(error diffusion), saved " + (dir / (stem + ".ECG")).string()), std::string::npos)
            << c.name << ": " << run.out;
        const Bytes ecg = test::ReadFile(dir / (stem + ".ECG"));
        ASSERT_EQ(ecg.size(), 40u * 24u + 32u) << c.name;
        EXPECT_EQ(RecordedSize(ecg), (std::pair<unsigned, unsigned>{40, 24}));
        const Outcome view = View({(dir / (stem + ".ECG")).string()});
        EXPECT_EQ(view.status, 0) << c.name << ": " << view.err;
    }
}

// An animated GIF's first frame is saved, its indices kept, with a note.
TEST_F(Photographs, GifFirstFrameIsSavedWithItsIndices) {
    const fixtures::Indexed p = fixtures::Pattern(10, 6, 8);
    const Outcome run = Save({Fixture("anim.gif", fixtures::Gif(p, true, 2, 4))});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("anim.gif: note: animated GIF: the first of its 4 frames"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("note: transparency dropped: laid on #000000"), std::string::npos) << run.err;
    const Bytes ecg = test::ReadFile(dir / "anim.ECG");
    EXPECT_EQ(Bytes(ecg.begin(), ecg.end() - 32), p.pixels);
}

// What the line says of a picture whose colours fit: each is its nearest.
TEST_F(Photographs, FewColoursAreTakenToTheirNearestWithoutDithering) {
    fixtures::Photo two = fixtures::Gradient(4, 2);
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint8_t v = i % 2 ? 200 : 10;
        two.rgba[4 * i] = two.rgba[4 * i + 1] = two.rgba[4 * i + 2] = v;
    }
    const Outcome run = Save({Fixture("two.png", fixtures::PhotoPng(two, 2, 8))});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("two.png: 4 x 2, 2 colours, each its nearest X680x0 colour (2), saved"), std::string::npos)
        << run.out;
    // 10 shows as 8 (level 1), 200 as 198 (level 24): words 0842 and C630.
    const Bytes epl = test::ReadFile(dir / "two.EPL");
    const std::set<unsigned> words = {unsigned(epl[0] << 8 | epl[1]), unsigned(epl[2] << 8 | epl[3])};
    EXPECT_EQ(words, (std::set<unsigned>{0x0842, 0xC630}));
}

// --colors and --reduce send an indexed picture through the reducer; without
// them its indices and palette are kept exactly.
TEST_F(Photographs, IndexedPicturesAreReducedOnlyWhenAsked) {
    const fixtures::Indexed p = fixtures::Pattern(16, 8, 100);
    const std::string source = Fixture("many.bmp", fixtures::Bmp(p, 8));
    ASSERT_EQ(Save({source}).status, 0);
    Bytes ecg = test::ReadFile(dir / "many.ECG");
    EXPECT_EQ(Bytes(ecg.begin(), ecg.end() - 32), p.pixels);

    const Outcome sixteen = Save({"--yes", "--colors=16", source});
    ASSERT_EQ(sixteen.status, 0) << sixteen.err;
    EXPECT_NE(sixteen.out.find("reduced to 16 (error diffusion)"), std::string::npos) << sixteen.out;
    ecg = test::ReadFile(dir / "many.ECG");
    for (std::size_t i = 0; i + 32 < ecg.size(); ++i) ASSERT_LT(ecg[i], 16) << i;
    const Bytes epl = test::ReadFile(dir / "many.EPL");
    for (std::size_t i = 16; i < 256; ++i) EXPECT_EQ(epl[2 * i] | epl[2 * i + 1], 0) << "entry " << i;

    // Two palette entries that are one colour on the X680x0 become one.
    fixtures::Indexed twins = fixtures::Pattern(6, 2, 2);
    twins.palette = {{8, 8, 8}, {9, 10, 11}};
    const Outcome merged = Save({"--reduce", Fixture("twins.bmp", fixtures::Bmp(twins, 8))});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("2 colours reduced to 1"), std::string::npos) << merged.out;
}

// --fit shrinks what is larger, keeping its shape, and nothing smaller.
TEST_F(Photographs, FitShrinksLargerPictures) {
    const std::string big = Fixture("big.png", fixtures::PhotoPng(fixtures::Gradient(100, 50), 2, 8));
    const Outcome run = Save({"--fit", "40x40", big});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("big.png: 100 x 50 shrunk to 40 x 20, "), std::string::npos) << run.out;
    EXPECT_EQ(RecordedSize(test::ReadFile(dir / "big.ECG")), (std::pair<unsigned, unsigned>{40, 20}));

    const fixtures::Indexed small = fixtures::Pattern(30, 10, 16);
    const std::string indexed = Fixture("small.bmp", fixtures::Bmp(small, 8));
    ASSERT_EQ(Save({"--fit=40x40", indexed}).status, 0);
    const Bytes ecg = test::ReadFile(dir / "small.ECG");
    EXPECT_EQ(Bytes(ecg.begin(), ecg.end() - 32), small.pixels);  // fits already: kept as it is
}

// Transparency is laid on --background, with a note.
TEST_F(Photographs, TransparencyIsLaidOnTheBackground) {
    fixtures::Photo clear = fixtures::Gradient(3, 1);
    for (std::size_t i = 0; i < 3; ++i) clear.rgba[4 * i + 3] = 0;
    const std::string source = Fixture("clear.png", fixtures::PhotoPng(clear, 6, 8));
    const Outcome run = Save({"--background=#FFFFFF", source});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("clear.png: note: transparency dropped: laid on #FFFFFF"), std::string::npos) << run.err;
    const Bytes epl = test::ReadFile(dir / "clear.EPL");
    EXPECT_EQ(epl[0] << 8 | epl[1], 0xFFFE);  // every pixel white
    EXPECT_NE(run.out.find("1 colour, each its nearest"), std::string::npos) << run.out;
}

// Running out of memory is one line for that picture; the next is saved.
TEST_F(Photographs, RunningOutOfMemoryIsOneLineAndTheRestIsSaved) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    fixtures::Photo flat;
    flat.width = 7000;
    flat.height = 7000;
    flat.rgba.assign(std::size_t{7000} * 7000 * 4, 90);
    const std::string huge = Fixture("huge.png", fixtures::PhotoPng(flat, 2, 8));
    flat = fixtures::Photo{};
    const std::string small = Fixture("small.png", fixtures::PhotoPng(fixtures::Gradient(20, 10), 2, 8));
    Conditions limited;
    limited.addressSpaceLimit = 150u << 20;  // the program runs in less; the 7000 x 7000 picture (147 MB) does not fit
    // A box as large as the picture: no note on the screen's size.
    const Outcome run = Save({"--fit", "7000x7000", huge, small}, limited);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("huge.png: not enough memory"), std::string::npos) << run.err;
    EXPECT_TRUE(NothingWrittenFor("huge"));
    EXPECT_TRUE(fs::exists(dir / "small.ECG"));
}

}  // namespace

// What one call does with many pictures: no name written twice, lines as
// each picture is done, nothing lost on a full disk or past a size limit.
class Batches : public Tools {
protected:
    fixtures::Indexed p = fixtures::Pattern(6, 5, 16), q = fixtures::Pattern(7, 3, 4);
};

// The width an ECG file records, 0 when there is no such file.
unsigned WidthIn(const fs::path& ecg) {
    if (!fs::exists(ecg)) return 0;
    return RecordedSize(test::ReadFile(ecg)).first;
}

// Two pictures whose pairs would have one name (compared ignoring case, and
// whatever path leads to the folder): the second is refused and the first's
// pair stays; --rename saves it as NAME~2.
TEST_F(Batches, NoNameIsWrittenTwiceInOneCall) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "out");
    Fixture("a/photo.png", fixtures::PalettePng(p, 8));
    Fixture("b/PHOTO.bmp", fixtures::Bmp(q, 8));
    Fixture("photo.png", fixtures::PalettePng(p, 8));
    Fixture("photo.bmp", fixtures::Bmp(q, 8));
    struct Case {
        std::vector<std::string> args;
        std::string firstImage, secondImage, renamedImage;
    };
    const Case cases[] = {
        // The line names the file that is there, as the first picture named it.
        {{"-o", "out/", "a/photo.png", "b/PHOTO.bmp"}, "out/photo.ECG", "out/photo.ECG", "out/PHOTO~2.ECG"},
        {{"photo.png", "./photo.bmp"}, "photo.ECG", "photo.ECG", "./photo~2.ECG"},
    };
    for (const Case& c : cases) {
        const Outcome run = Save(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "eel-save: " + c.args.back() + ": not saved: " + c.secondImage + " was written from " +
                               c.args[c.args.size() - 2] + " in this call (--rename gives it another name)\n");
        EXPECT_EQ(WidthIn(dir / c.firstImage), p.width);  // the first picture's pair, not replaced
        EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1), "1 of 2 pictures saved, 1 not saved\n");

        std::vector<std::string> renamed = c.args;
        renamed.insert(renamed.begin(), {"--rename", "--yes"});
        const Outcome again = Save(renamed);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(WidthIn(dir / c.firstImage), p.width);
        EXPECT_EQ(WidthIn(dir / c.renamedImage), q.width) << again.out;
        EXPECT_NE(again.out.find(c.args.back() + ": saved " + c.renamedImage + " and " +
                                 c.renamedImage.substr(0, c.renamedImage.size() - 4) + ".EPL"),
                  std::string::npos)
            << again.out;
        for (const auto& entry : fs::directory_iterator(dir / "out")) fs::remove(entry.path());
        for (const char* f : {"photo.ECG", "photo.EPL", "photo~2.ECG", "photo~2.EPL"}) fs::remove(dir / f);
    }
}

// --quiet leaves out the notes and each picture's line, not the errors nor
// the summary.
TEST_F(Batches, QuietKeepsErrorsAndTheSummary) {
    const std::string clear = Fixture("clear.png", fixtures::PhotoPng(fixtures::Gradient(8, 6, true), 6, 8));
    const std::string bad = Fixture("bad.png", Bytes{0x89, 'P', 'N', 'G'});
    const Outcome loud = Save({clear, bad});
    EXPECT_NE(loud.err.find("note: transparency dropped"), std::string::npos) << loud.err;
    const Outcome quiet = Save({"--yes", "-q", clear, bad});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "1 of 2 pictures saved, 1 not saved\n");
    EXPECT_EQ(quiet.err.find("note:"), std::string::npos) << quiet.err;
    EXPECT_NE(quiet.err.find("eel-save: " + bad + ": "), std::string::npos) << quiet.err;
    // The notes in the locale's language, from the same catalogue.
    Conditions japanese;
    japanese.env = {"LC_ALL=ja_JP.UTF-8"};
    const Outcome said = Save({"--yes", clear, bad}, japanese);
    EXPECT_NE(said.out.find("2 枚のうち 1 枚を保存、1 枚は保存していません\n"), std::string::npos) << said.out;
    EXPECT_NE(said.err.find("clear.EPL はすでにあります。" + clear + " で置き換えますか？"), std::string::npos) << said.err;
    const std::string disk = (dir / "ja.xdf").string();
    const Outcome onDisk = Save({"--disk", disk, clear}, japanese);
    EXPECT_NE(onDisk.out.find("CLEAR.ECG と CLEAR.EPL を " + disk + " に保存しました\n"), std::string::npos) << onDisk.out;
    EXPECT_NE(onDisk.out.find(disk + ": 1 組、空き "), std::string::npos) << onDisk.out;
    EXPECT_NE(said.err.find("注: 透明な部分は #000000 の上に置きました"), std::string::npos) << said.err;
    // What the file system refuses, in Japanese too.
    EXPECT_NE(Save({"-o", "nowhere/pic.ECG", clear}, japanese).err.find(": 保存していません：フォルダ nowhere はありません\n"),
              std::string::npos);
    // A picture not read, why in Japanese too.
    EXPECT_NE(said.err.find("eel-save: " + bad + ": このプログラムが読める画像ではありません（BMP、PNG、JPEG、GIF、WebP、TIFF、HEIC、AVIF）\n"),
              std::string::npos)
        << said.err;
    EXPECT_NE(said.out.find(": 8 x 6、40 色を 34 色に減色（誤差拡散）、"), std::string::npos) << said.out;
    EXPECT_NE(said.out.find("clear.ECG と "), std::string::npos) << said.out;
    EXPECT_NE(said.out.find("clear.EPL を保存しました\n"), std::string::npos) << said.out;
    // And why a picture is not saved: the pair kept at a No.
    const Outcome kept = Save({"--no", clear}, japanese);
    EXPECT_EQ(kept.status, 1);
    const std::string ecg = (dir / "clear.ECG").string(), epl = (dir / "clear.EPL").string();
    EXPECT_NE(kept.err.find("（「いいえ」と答えました）\neel-save: " + clear + ": 保存していません：" + ecg + " と " + epl +
                            " はそのままです\n"),
              std::string::npos)
        << kept.err;
}

// Each picture's line is out as soon as the picture is done, also into a
// pipe: seen while the next picture's question waits on the terminal.
TEST_F(Batches, LinesComeAsEachPictureIsDone) {
    const std::string first = Fixture("first.bmp", fixtures::Bmp(p, 8));
    const std::string second = Fixture("second.bmp", fixtures::Bmp(p, 8));
    test::WriteFile(dir / "second.ECG", {'o', 'l', 'd'});
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        execl(EEL_SAVE, EEL_SAVE, first.c_str(), second.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string seen;
    EXPECT_TRUE(ReadTerminal(terminal, "[y/n/a/q] ", seen)) << seen;
    std::string piped;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    if (poll(&ready, 1, 2000) > 0) {
        char buffer[512];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) piped.assign(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(piped.rfind(first + ": saved ", 0), 0u) << piped;
    EXPECT_EQ(write(terminal, "n\n", 2), 2);
    ReadTerminal(terminal, "", seen);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    char rest[512];
    const ssize_t more = read(pipeEnds[0], rest, sizeof rest);
    close(pipeEnds[0]);
    EXPECT_EQ(std::string(rest, more > 0 ? static_cast<std::size_t>(more) : 0), "1 of 2 pictures saved, 1 not saved\n");
}

// A file-size limit makes the write fail, not the program: the usual line,
// no half-written file, exit 1; eel-view keeps the old preview.
TEST_F(Batches, FileSizeLimitIsAFailedWriteNotADeath) {
    const fixtures::Indexed big = fixtures::Pattern(200, 100, 16);
    const std::string source = Fixture("big.bmp", fixtures::Bmp(big, 8));
    Conditions limited;
    limited.fileSizeLimit = 5000;
    const Outcome run = Save({source}, limited);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("larger than the file-size limit of 5000 bytes"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "big.ECG"));

    ASSERT_EQ(Save({"--yes", source}).status, 0);
    test::WriteFile(dir / "big.ECG.png", {'o', 'l', 'd'});
    Conditions tiny;
    tiny.fileSizeLimit = 100;
    const Outcome view = View({"--force", "big.ECG"}, tiny);
    EXPECT_EQ(view.status, 1) << view.err;
    EXPECT_EQ(test::ReadFile(dir / "big.ECG.png"), (Bytes{'o', 'l', 'd'}));
    // Nothing half written is left: no file beside it, no scratch folder.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find("big.ECG.png."), std::string::npos) << entry.path();
        EXPECT_FALSE(entry.is_directory()) << entry.path();
    }
}

// A small file system (tmpfs) mounted at a new folder for as long as it
// lives, where the tests run as root; ok false elsewhere.
struct SmallFileSystem {
    fs::path at;
    bool ok = false;
    SmallFileSystem(fs::path folder, const char* options) : at(std::move(folder)) {
        fs::create_directories(at);
        ok = geteuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallFileSystem() {
        if (ok) umount(at.c_str());
    }
};

// A pair that cannot fit on its disk, counting the files it replaces, is
// refused before anything is touched: the old pair survives.
TEST_F(Batches, APairThatCannotFitReplacesNothing) {
    const fs::path small = dir / "small";
    const SmallFileSystem mounted(small, "size=200k");
    if (!mounted.ok) GTEST_SKIP() << "needs root to mount a small file system";
    const std::string old = Fixture("old.bmp", fixtures::Bmp(p, 8));
    ASSERT_EQ(Save({"-o", "small/pic.ECG", old}).status, 0);
    const Bytes oldEcg = test::ReadFile(small / "pic.ECG"), oldEpl = test::ReadFile(small / "pic.EPL");
    const std::string large = Fixture("large.bmp", fixtures::Bmp(fixtures::Pattern(600, 400, 16), 8));
    const Outcome run = Save({"--yes", "-o", "small/pic.ECG", large});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("no space for small/pic.ECG and small/pic.EPL (240576 bytes) on their disk"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(test::ReadFile(small / "pic.ECG"), oldEcg);
    EXPECT_EQ(test::ReadFile(small / "pic.EPL"), oldEpl);
    // What does fit still replaces the pair.
    const std::string other = Fixture("other.bmp", fixtures::Bmp(q, 8));
    EXPECT_EQ(Save({"--yes", "-o", "small/pic.ECG", other}).status, 0);
    EXPECT_EQ(WidthIn(small / "pic.ECG"), q.width);
}

// On a disk image, the pair is made in TMPDIR: when that has no room, the
// reason names it, not the room where the program runs.
TEST_F(Batches, ADiskPairWithoutRoomInItsScratchSaysSo) {
    const fs::path small = dir / "tmp";
    const SmallFileSystem mounted(small, "size=100k");
    if (!mounted.ok) GTEST_SKIP() << "needs root to mount a small file system";
    const std::string large = Fixture("large.bmp", fixtures::Bmp(fixtures::Pattern(600, 400, 16), 8));
    Conditions scratch;
    scratch.env = {"TMPDIR=" + small.string()};
    const Outcome run = Save({"--disk", "pics.xdf", large}, scratch);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("no space left for LARGE.ECG (240032 bytes) on its disk; nothing replaced"), std::string::npos)
        << run.err;
}

// Standard input and output, and what is not a regular file.
TEST_F(Batches, StandardInputOutputAndFifos) {
    const Bytes bmp = fixtures::Bmp(p, 8);
    Fixture("in.bmp", bmp);
    Conditions fromFile;
    fromFile.input = (dir / "in.bmp").string();
    const Outcome run = Save({"-o", "piped.ECG", "-"}, fromFile);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Save({"in.bmp"}).status, 0);
    EXPECT_EQ(test::ReadFile(dir / "piped.ECG"), test::ReadFile(dir / "in.ECG"));

    // eel-view -o -: the PNG on standard output, what was done on standard error.
    const Outcome view = View({"-o", "-", "in.ECG"});
    EXPECT_EQ(view.status, 0) << view.err;
    ASSERT_EQ(View({"in.ECG"}).status, 0);
    EXPECT_EQ(view.out, Slurp(dir / "in.ECG.png"));
    EXPECT_NE(view.err.find("preview written to standard output"), std::string::npos) << view.err;
    // Under a Japanese locale, eel-view's lines are Japanese, from the same catalogue.
    Conditions japanese;
    japanese.env = {"LC_ALL=ja_JP.UTF-8"};
    const Outcome said = View({"-o", "-", "in.ECG"}, japanese);
    EXPECT_NE(said.err.find("in.ECG: 6 x 5、パレット in.EPL、プレビューを 標準出力 に書きました"), std::string::npos) << said.err;
    const Outcome exists = View({"in.ECG"}, japanese);
    EXPECT_NE(exists.err.find("プレビュー in.ECG.png はすでにあります。置き換えるには --force を指定してください"),
              std::string::npos)
        << exists.err;

    // A FIFO is refused at once, not waited on.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    const Outcome fifo = Save({"fifo.png"});
    EXPECT_EQ(fifo.status, 1);
    EXPECT_NE(fifo.err.find("fifo.png: not a regular file"), std::string::npos) << fifo.err;
}

// eel-view takes several image files: a preview each, beside them or in a
// folder.
TEST_F(Batches, ViewTakesSeveralImageFiles) {
    Fixture("one.bmp", fixtures::Bmp(p, 8));
    Fixture("two.bmp", fixtures::Bmp(q, 8));
    ASSERT_EQ(Save({"one.bmp", "two.bmp"}).status, 0);
    const Outcome beside = View({"one.ECG", "two.ECG", "none.ECG"});
    EXPECT_EQ(beside.status, 1);
    EXPECT_TRUE(fs::exists(dir / "one.ECG.png"));
    EXPECT_TRUE(fs::exists(dir / "two.ECG.png"));
    EXPECT_NE(beside.err.find("none.ECG: cannot read"), std::string::npos) << beside.err;
    const Outcome folder = View({"-o", "previews/", "one.ECG", "two.ECG"});
    EXPECT_EQ(folder.status, 1);  // the folder must exist
    fs::create_directories(dir / "previews");
    const Outcome into = View({"-o", "previews", "one.ECG", "two.ECG"});
    EXPECT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(test::ReadFile(dir / "previews/two.ECG.png"), test::ReadFile(dir / "two.ECG.png"));
}

// A picture too wide for an ECG file is saved once --fit shrinks it.
TEST_F(Batches, FitSavesPicturesTooLargeForAnEcgFile) {
    const std::string wide = Fixture("wide.png", fixtures::PalettePng(fixtures::Pattern(70000, 5, 2), 1));
    const Outcome refused = Save({"wide.png"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("picture of 70000 x 5 is larger than an ECG file holds (65535 x 65535): --fit saves it smaller"),
              std::string::npos)
        << refused.err;
    const Outcome fitted = Save({"--fit", "7000x100", "wide.png"});
    EXPECT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_EQ(WidthIn(dir / "wide.ECG"), 7000u);

    // A JPEG of more pixels than are decoded in memory: refused as it is,
    // decoded at an eighth of its size (8188 x 513) when --fit shrinks it.
    Fixture("huge.jpg", fixtures::GreyRampJpeg(65500, 4100));
    const Outcome whole = Save({"huge.jpg"});
    EXPECT_EQ(whole.status, 1);
    EXPECT_NE(whole.err.find("picture of 65500 x 4100 has more pixels than this program holds in memory"),
              std::string::npos)
        << whole.err;
    const Outcome scaled = Save({"--fit", "512x512", "huge.jpg"});
    EXPECT_EQ(scaled.status, 0) << scaled.err;
    EXPECT_NE(scaled.err.find("note: decoded at 8188 x 513 of its 65500 x 4100, for --fit"), std::string::npos)
        << scaled.err;
    EXPECT_EQ(WidthIn(dir / "huge.ECG"), 512u);
}

namespace {

// --screen: the picture made for the X680x0's screen with its 4:3 pixels;
// without a box, a note says when a picture is larger than the screen; a
// palette picture that is resampled says that its palette is not kept.
TEST_F(Batches, PicturesAreMadeForTheScreen) {
    Fixture("photo.png", fixtures::PhotoPng(fixtures::Gradient(800, 600), 2, 8));
    const Outcome big = Save({"photo.png"});
    EXPECT_EQ(big.status, 0) << big.err;
    EXPECT_NE(big.err.find("photo.png: note: larger than the X680x0's 512 x 512 screen in 256 colours; --screen 512x512 fits it"),
              std::string::npos)
        << big.err;
    EXPECT_EQ(WidthIn(dir / "photo.ECG"), 800u);
    const Outcome screen = Save({"--yes", "--screen", "512x512", "photo.png"});
    EXPECT_EQ(screen.status, 0) << screen.err;
    EXPECT_EQ(screen.err.find("note: larger"), std::string::npos) << screen.err;
    EXPECT_NE(screen.out.find("800 x 600 shrunk to 512 x 512"), std::string::npos) << screen.out;
    EXPECT_EQ(RecordedSize(test::ReadFile(dir / "photo.ECG")), (std::pair<unsigned, unsigned>{512, 512}));

    const fixtures::Indexed tiles = fixtures::Pattern(400, 300, 16);
    Fixture("tiles.bmp", fixtures::Bmp(tiles, 8));
    const Outcome narrowed = Save({"--screen=256x256", "tiles.bmp"});
    EXPECT_EQ(narrowed.status, 0) << narrowed.err;
    EXPECT_NE(narrowed.err.find("tiles.bmp: note: resampled, so its palette is not kept"), std::string::npos)
        << narrowed.err;
    EXPECT_EQ(RecordedSize(test::ReadFile(dir / "tiles.ECG")), (std::pair<unsigned, unsigned>{256, 256}));
}

}  // namespace

namespace {

// An RGB or palette PNG as RGB: false when it cannot be read.
bool ReadPngAsRgb(const fs::path& path, std::uint32_t& width, std::uint32_t& height, Bytes& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    width = image.width;
    height = image.height;
    return ok;
}

// eel-view --aspect 4:3: the pixels widened as the monitor shows them,
// their colours blended between neighbours; --zoom magnifies.
TEST_F(Batches, PreviewAsTheMonitorShowsIt) {
    fixtures::Indexed two;
    two.width = 3;
    two.height = 2;
    two.palette = {{0, 0, 0}, {255, 255, 255}};
    two.pixels = {0, 1, 0, 1, 0, 1};
    Fixture("two.bmp", fixtures::Bmp(two, 8));
    ASSERT_EQ(Save({"two.bmp"}).status, 0);
    const Outcome view = View({"--aspect", "4:3", "--zoom", "2", "-o", "wide.png", "two.ECG"});
    ASSERT_EQ(view.status, 0) << view.err;
    std::uint32_t w = 0, h = 0;
    Bytes rgb;
    ASSERT_TRUE(ReadPngAsRgb(dir / "wide.png", w, h, rgb));
    EXPECT_EQ(w, 8u);  // 3 x 2 x 4/3
    EXPECT_EQ(h, 4u);
    // The first row: black at the left edge, white in the middle, blends
    // between; rows repeat for the zoom.
    EXPECT_EQ(rgb[0], 0);
    bool blended = false;
    for (std::uint32_t x = 0; x < w; ++x) {
        const int v = rgb[3 * x];
        blended = blended || (v > 0 && v < 255);
        EXPECT_EQ(rgb[3 * (w + x)], v) << x;  // the second output row repeats the first
    }
    EXPECT_TRUE(blended);
    EXPECT_EQ(View({"--aspect", "4:0", "two.ECG"}).status, 2);
    EXPECT_EQ(View({"--zoom", "9", "two.ECG"}).status, 2);
}

}  // namespace

namespace {

// --x68k-names: pairs named as the X680x0 takes them, unique in the call;
// without it, a note for a name it cannot take.
TEST_F(Batches, NamesTheX680x0Takes) {
    const fixtures::Indexed p = fixtures::Pattern(6, 5, 16);
    Fixture("my photo.bmp", fixtures::Bmp(p, 8));
    Fixture("My Photo.png", fixtures::PalettePng(p, 8));
    Fixture("写真①.bmp", fixtures::Bmp(p, 8));
    const Outcome plain = Save({"my photo.bmp"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("note: the X680x0 cannot take the name my photo.ECG; --x68k-names saves it as MY_PHOTO.ECG"),
              std::string::npos)
        << plain.err;
    fs::create_directories(dir / "x68k");
    const Outcome named = Save({"--x68k-names", "-o", "x68k/", "my photo.bmp", "My Photo.png", "写真①.bmp"});
    EXPECT_EQ(named.status, 0) << named.err;
    for (const char* f : {"MY_PHOTO.ECG", "MY_PHOTO.EPL", "MY_PHOTO~2.ECG", "MY_PHOTO~2.EPL", "写真_.ECG", "写真_.EPL"})
        EXPECT_TRUE(fs::exists(dir / "x68k" / f)) << f << ": " << named.out;
    Fixture("holiday photo.bmp", fixtures::Bmp(p, 8));
    const Outcome short83 = Save({"--x68k-names", "--names", "8.3", "-o", "x68k/", "holiday photo.bmp"});
    EXPECT_NE(short83.out.find("saved x68k/HOLIDAY_.ECG"), std::string::npos) << short83.out << short83.err;
}

}  // namespace

namespace {

// Floppy disk images for the emulators: read back by an independent reader
// (mtools), their 18+3 names by the entries' own bytes, the boot code by a
// 68000 disassembler.
class DiskImages : public Tools {
protected:
    fixtures::Indexed p = fixtures::Pattern(6, 5, 16), q = fixtures::Pattern(7, 3, 4);
    Conditions epoch{{"SOURCE_DATE_EPOCH=1700000000"}};
    Outcome Mtools(const char* program, std::vector<std::string> args) {
        args.insert(args.begin(), program);
        Conditions c;
        c.env = {"MTOOLS_SKIP_CHECK=1"};
        return Start(dir, args, c);
    }
    // The 32 bytes of the root directory's entry i.
    static Bytes Entry(const Bytes& image, std::size_t i) {
        return Bytes(image.begin() + 5 * 1024 + 32 * i, image.begin() + 5 * 1024 + 32 * (i + 1));
    }
};

// Every pair on the disk is byte for byte the pair saved into a folder, its
// name the X680x0's (18 + 3 bytes, bytes 9 to 18 in the entry's reserved
// field); the same call with the same time gives the same image.
TEST_F(DiskImages, PairsOnTheDiskAreTheFolderSaves) {
    const fixtures::Indexed p = fixtures::Pattern(40, 30, 16);
    Fixture("sunrise.bmp", fixtures::Bmp(p, 8));
    Fixture("meadow long name.png", fixtures::PhotoPng(fixtures::Gradient(60, 40), 2, 8));
    const Outcome disk = Save({"--disk", "pics.xdf", "sunrise.bmp", "meadow long name.png"}, epoch);
    ASSERT_EQ(disk.status, 0) << disk.err;
    EXPECT_NE(disk.out.find("saved MEADOW_LONG_NAME.ECG and MEADOW_LONG_NAME.EPL on pics.xdf"),
              std::string::npos)
        << disk.out;
    EXPECT_NE(disk.out.find("pics.xdf: 2 pairs, "), std::string::npos) << disk.out;
    fs::create_directories(dir / "folder");
    ASSERT_EQ(Save({"--x68k-names", "-o", "folder/", "sunrise.bmp", "meadow long name.png"}).status, 0);

    const Outcome listing = Mtools("/usr/bin/mdir", {"-b", "-i", "pics.xdf", "::"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::string upper = listing.out;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* name : {"SUNRISE.ECG", "SUNRISE.EPL", "MEADOW_L.ECG", "MEADOW_L.EPL"})
        EXPECT_NE(upper.find(name), std::string::npos) << name << " in " << listing.out;
    const struct {
        const char* onDisk;  // as mtools sees it: the first 8 bytes of the name
        const char* inFolder;
    } files[] = {{"SUNRISE.ECG", "SUNRISE.ECG"},
                 {"SUNRISE.EPL", "SUNRISE.EPL"},
                 {"MEADOW_L.ECG", "MEADOW_LONG_NAME.ECG"},
                 {"MEADOW_L.EPL", "MEADOW_LONG_NAME.EPL"}};
    for (const auto& f : files) {
        const Outcome copy = Mtools("/usr/bin/mcopy", {"-n", "-i", "pics.xdf", std::string("::") + f.onDisk, "copied"});
        ASSERT_EQ(copy.status, 0) << copy.err;
        EXPECT_EQ(test::ReadFile(dir / "copied"), test::ReadFile(dir / "folder" / f.inFolder)) << f.onDisk;
        fs::remove(dir / "copied");
    }
    // The entries' own bytes: name, extension, archive, the rest of the name.
    const Bytes image = test::ReadFile(dir / "pics.xdf");
    EXPECT_EQ(image.size(), 1261568u);
    const Bytes third = Entry(image, 2);
    EXPECT_EQ(std::string(third.begin(), third.begin() + 11), "MEADOW_LECG");
    EXPECT_EQ(third[11], 0x20);
    EXPECT_EQ(std::string(third.begin() + 12, third.begin() + 22), std::string("ONG_NAME\0\0", 10));
    // 2023-11-14 22:13:20 UTC, in DOS form.
    EXPECT_EQ(third[24] | third[25] << 8, ((2023 - 1980) << 9) | (11 << 5) | 14);
    EXPECT_EQ(third[22] | third[23] << 8, (22 << 11) | (13 << 5) | 10);

    ASSERT_EQ(Save({"--disk", "again.xdf", "sunrise.bmp", "meadow long name.png"}, epoch).status, 0);
    EXPECT_EQ(test::ReadFile(dir / "again.xdf"), image);

    fs::create_directories(dir / "previews");
    const Outcome view = View({"--disk", "-o", "previews", "pics.xdf"});
    EXPECT_EQ(view.status, 0) << view.err;
    EXPECT_TRUE(fs::exists(dir / "previews/MEADOW_LONG_NAME.ECG.png")) << view.out;
    EXPECT_NE(view.out.find("pics.xdf: 2 pairs"), std::string::npos) << view.out;
}

// The boot sector: a short branch over the parameter block to code that
// prints one line through the ROM (_B_PRINT, trap #15) and then loops.
TEST_F(DiskImages, BootCodeSaysWhatTheDiskIsAndStops) {
    Fixture("one.bmp", fixtures::Bmp(fixtures::Pattern(4, 4, 2), 8));
    ASSERT_EQ(Save({"--disk", "boot.xdf", "one.bmp"}).status, 0);
    const Bytes image = test::ReadFile(dir / "boot.xdf");
    test::WriteFile(dir / "boot.bin", Bytes(image.begin(), image.begin() + 1024));
    const Outcome code = Start(dir, {"/usr/bin/m68k-linux-gnu-objdump", "-D", "-b", "binary", "-m", "m68k",
                                     "--start-address=0x3e", "--stop-address=0x48", "boot.bin"});
    ASSERT_EQ(code.status, 0) << code.err;
    EXPECT_NE(code.out.find("lea %pc@(0x48"), std::string::npos) << code.out;
    EXPECT_NE(code.out.find(",%a1"), std::string::npos) << code.out;
    EXPECT_NE(code.out.find("moveq #33,%d0"), std::string::npos) << code.out;
    EXPECT_NE(code.out.find("trap #15"), std::string::npos) << code.out;
    EXPECT_NE(code.out.find("46:\t60fe"), std::string::npos) << code.out;  // bra.s to itself
    const Outcome start = Start(dir, {"/usr/bin/m68k-linux-gnu-objdump", "-D", "-b", "binary", "-m", "m68k",
                                      "--stop-address=0x2", "boot.bin"});
    EXPECT_NE(start.out.find("bras 0x3e"), std::string::npos) << start.out;
    const std::string text(image.begin() + 0x48, image.begin() + 0x200);
    EXPECT_NE(text.find("This disk holds pictures: it cannot start the computer."), std::string::npos);
}

// Images that are not 2HD disks of this layout, or whose FAT is damaged, and
// a pair whose name is on the disk answered No: all left byte for byte.
TEST_F(DiskImages, ForeignOrDamagedImagesAreLeftAsTheyAre) {
    Fixture("one.bmp", fixtures::Bmp(fixtures::Pattern(4, 4, 2), 8));
    ASSERT_EQ(Save({"--disk", "good.xdf", "one.bmp"}, epoch).status, 0);
    const Bytes good = test::ReadFile(dir / "good.xdf");
    Bytes otherLayout = good;
    otherLayout[0x0B] = 0x00;  // 512 bytes a sector
    otherLayout[0x0C] = 0x02;
    Bytes damagedFat = good;
    damagedFat[1024 + 4] ^= 0x0F;  // the first FAT no longer its copy
    Bytes brokenChain = good;
    for (std::size_t fat : {1024u, 3072u}) brokenChain[fat + 3] = 0, brokenChain[fat + 4] = 0;  // cluster 2 freed
    const struct {
        const char* name;
        Bytes bytes;
        const char* says;
    } cases[] = {
        {"short.xdf", Bytes(good.begin(), good.begin() + 5000), "not a 2HD disk image: 5000 bytes"},
        {"other.xdf", otherLayout, "not a 2HD disk image of the X680x0's layout"},
        {"fat.xdf", damagedFat, "damaged disk image: its two FATs differ"},
        {"chain.xdf", brokenChain, "damaged disk image: the chain of ONE.ECG is broken"},
    };
    for (const auto& c : cases) {
        test::WriteFile(dir / c.name, c.bytes);
        const Outcome run = Save({"--yes", "--disk", c.name, "one.bmp"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(test::ReadFile(dir / c.name), c.bytes) << c.name;
    }
    const Outcome view = View({"--disk", "chain.xdf"});
    EXPECT_EQ(view.status, 1);
    EXPECT_NE(view.err.find("eel-view: chain.xdf: damaged disk image: the chain of ONE.ECG is broken"), std::string::npos)
        << view.err;
    const Outcome no = Save({"--no", "--disk", "good.xdf", "one.bmp"});
    EXPECT_EQ(no.status, 1);
    EXPECT_NE(no.err.find("not saved: ONE.ECG and ONE.EPL kept on good.xdf"), std::string::npos) << no.err;
    EXPECT_EQ(test::ReadFile(dir / "good.xdf"), good);
    const Outcome yes = Save({"--yes", "--disk", "good.xdf", "one.bmp"}, epoch);
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_NE(yes.out.find("good.xdf: 1 pair, "), std::string::npos) << yes.out;
}

// A pair that does not fit, by space or by the root directory's 192 entries,
// goes to NAME-2.XDF and the full image stays byte for byte; a pair larger
// than any disk is refused with both sizes.
TEST_F(DiskImages, FullDisksGoOnTheNext) {
    std::vector<std::string> big;
    for (int i = 0; i < 5; ++i) big.push_back(Fixture("big" + std::to_string(i) + ".bmp", fixtures::Bmp(fixtures::Pattern(512, 512, 16), 8)));
    ASSERT_EQ(Save({"--disk", "space.xdf", big[0], big[1], big[2], big[3]}).status, 0);
    const Bytes full = test::ReadFile(dir / "space.xdf");
    const Outcome more = Save({"--disk", "space.xdf", big[4]});
    EXPECT_EQ(more.status, 0) << more.err;
    EXPECT_NE(more.out.find("saved BIG4.ECG and BIG4.EPL on space-2.xdf"), std::string::npos) << more.out;
    EXPECT_EQ(test::ReadFile(dir / "space.xdf"), full);
    EXPECT_NE(more.out.find("space.xdf: 4 pairs, "), std::string::npos) << more.out;
    EXPECT_NE(more.out.find("space-2.xdf: 1 pair, "), std::string::npos) << more.out;

    std::vector<std::string> tiny = {"--disk", "entries.xdf"};
    for (int i = 0; i < 96; ++i) tiny.push_back(Fixture("t" + std::to_string(i) + ".bmp", fixtures::Bmp(fixtures::Pattern(2, 2, 2), 8)));
    ASSERT_EQ(Save(tiny).status, 0);
    const Bytes entries = test::ReadFile(dir / "entries.xdf");
    const Outcome ninetySeventh = Save({"--disk", "entries.xdf", Fixture("last.bmp", fixtures::Bmp(fixtures::Pattern(2, 2, 2), 8))});
    EXPECT_EQ(ninetySeventh.status, 0) << ninetySeventh.err;
    EXPECT_EQ(test::ReadFile(dir / "entries.xdf"), entries);
    EXPECT_NE(ninetySeventh.out.find("on entries-2.xdf"), std::string::npos) << ninetySeventh.out;

    Fixture("huge.bmp", fixtures::Bmp(fixtures::Pattern(1200, 1100, 2), 8));
    const Outcome huge = Save({"--disk", "huge.xdf", "huge.bmp"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_NE(huge.err.find("its pair of 1,320,576 bytes needs 1291 clusters of 1024 bytes; a disk has 1221 (1,250,304 bytes)"), std::string::npos)
        << huge.err;
    // In the locale's language, its frame too.
    Conditions japanese;
    japanese.env = {"LC_ALL=ja_JP.UTF-8"};
    const Outcome hugeJa = Save({"--disk", "huge.xdf", "huge.bmp"}, japanese);
    EXPECT_NE(hugeJa.err.find("huge.bmp: 保存していません：ペアは 1,320,576 バイトで"), std::string::npos) << hugeJa.err;
}


// ---------------------------------------------------------------------------
// Nothing lost when a save fails or is stopped.

class Replacing : public Batches {
protected:
    // The scratch folders eel-save has left in folder.
    static std::vector<std::string> Scratch(const fs::path& folder) {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(".eel-save-", 0) == 0) left.push_back(entry.path().string());
        return left;
    }
    // Whether a scratch folder in folder holds file, of at least size bytes
    // ("" for the folder itself).
    static bool ScratchHas(const fs::path& folder, const std::string& file, std::uintmax_t size) {
        std::error_code error;
        for (const std::string& s : Scratch(folder))
            if (file.empty() || fs::file_size(fs::path(s) / file, error) >= size) {
                if (!error) return true;
            }
        return false;
    }
};

// A stop is taken by the thread that renames pairs, which holds stops off
// while it does, never by a worker (which would remove a pair's files half
// renamed): every thread but the first blocks SIGINT, SIGTERM and SIGHUP.
TEST_F(Replacing, WorkersNeverTakeAStop) {
    // Photos, reduced: the workers are there for a while.
    const std::string one = Fixture("one.png", fixtures::PhotoPng(fixtures::Gradient(1500, 1000), 2, 8));
    const std::string two = Fixture("two.png", fixtures::PhotoPng(fixtures::Gradient(1500, 1000), 2, 8));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.path().c_str()) != 0) _exit(125);
        execl(EEL_SAVE, EEL_SAVE, "--yes", "-j", "3", one.c_str(), two.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The mask of every thread but the first, once the three workers are
    // there.
    const unsigned long stops = (1ul << (SIGINT - 1)) | (1ul << (SIGTERM - 1)) | (1ul << (SIGHUP - 1));
    std::size_t workers = 0;
    bool allBlock = true;
    for (int i = 0; i < 200000 && workers < 3; ++i) {
        workers = 0;
        allBlock = true;
        const fs::path tasks = "/proc/" + std::to_string(child) + "/task";
        std::error_code error;
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            if (task.path().filename() == std::to_string(child)) continue;
            std::ifstream status(task.path() / "status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigBlk:", 0) != 0) continue;
                const unsigned long blocked = std::stoul(line.substr(7), nullptr, 16);
                // A thread being born blocks every signal until its own
                // mask is set: not counted.
                if ((blocked & (1ul << (SIGUSR1 - 1))) != 0) continue;
                ++workers;
                allBlock = allBlock && (blocked & stops) == stops;
            }
        }
        if (workers < 3) usleep(50);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GE(workers, 3u) << "the workers were not seen";
    EXPECT_TRUE(allBlock);
}

// Whatever makes a replacement fail, the old pair stays byte for byte as it
// was, or both files are the new ones; nothing temporary is left. A stop
// (SIGINT, SIGTERM, SIGHUP) is sent when the scratch folder, the new
// palette file or the new image file first appears, so it lands before,
// between or during the two files' writes; the old pair or the whole new one
// is there afterwards, whichever moment it hit.
TEST_F(Replacing, AFailedOrStoppedReplacementLeavesTheOldPair) {
    // Old and new of palettes of their own, so that a new palette file
    // beside the old image file shows.
    const std::string old = Fixture("old.bmp", fixtures::Bmp(fixtures::Pattern(6, 5, 4), 8));
    ASSERT_EQ(Save({"-o", "pic.ECG", old}).status, 0);
    const Bytes oldEcg = test::ReadFile(dir / "pic.ECG"), oldEpl = test::ReadFile(dir / "pic.EPL");
    const fixtures::Indexed wide = fixtures::Pattern(2000, 1500, 16);
    const std::string large = Fixture("large.bmp", fixtures::Bmp(wide, 8));
    auto check = [&](const std::string& what) {
        const Bytes ecg = test::ReadFile(dir / "pic.ECG"), epl = test::ReadFile(dir / "pic.EPL");
        const bool kept = ecg == oldEcg && epl == oldEpl;
        const bool replaced = ecg.size() == 2000u * 1500u + 32u && epl.size() == 544u && epl != oldEpl;
        EXPECT_TRUE(kept || replaced) << what << ": " << ecg.size() << " and " << epl.size() << " bytes";
        EXPECT_TRUE(Scratch(dir.path()).empty()) << what;
        if (replaced) {  // back to the old pair for the next case
            test::WriteFile(dir / "pic.ECG", oldEcg);
            test::WriteFile(dir / "pic.EPL", oldEpl);
        }
    };

    const struct {
        rlim_t limit;
        const char* says;
    } limits[] = {{100000, "pic.ECG (3000032 bytes) is larger than the file-size limit of 100000 bytes; nothing replaced"},
                  {500, "pic.EPL (544 bytes) is larger than the file-size limit of 500 bytes; nothing replaced"}};
    for (const auto& l : limits) {
        const Outcome run = Save({"--yes", "-o", "pic.ECG", large}, Conditions{{}, l.limit, false});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(l.says), std::string::npos) << run.err;
        EXPECT_EQ(test::ReadFile(dir / "pic.ECG"), oldEcg);
        EXPECT_EQ(test::ReadFile(dir / "pic.EPL"), oldEpl);
        check("a file-size limit of " + std::to_string(l.limit));
    }

    const struct {
        int signal;
        const char* when;  // the scratch folder's file whose arrival sends it; "" the folder
        std::uintmax_t size;  // ... once it holds this many bytes
    } stops[] = {{SIGINT, "", 0},          {SIGINT, "pic.EPL", 544},  {SIGINT, "pic.ECG", 0},
                 {SIGTERM, "pic.EPL", 544}, {SIGTERM, "pic.ECG", 0}, {SIGHUP, "pic.ECG", 0}};
    for (const auto& stop : stops) {
        const std::string what = std::string(strsignal(stop.signal)) + " at " + (*stop.when ? stop.when : "the folder");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setsid();
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(dir.path().c_str()) != 0) _exit(125);
            execl(EEL_SAVE, EEL_SAVE, "--yes", "-o", "pic.ECG", large.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 200000 && !ended; ++i) {
            if (ScratchHas(dir.path(), stop.when, stop.size)) break;
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended) usleep(50);
        }
        if (!ended) {
            kill(child, stop.signal);
            waitpid(child, &status, 0);
        }
        // Stopped with 128 + the signal, or done before it came.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_TRUE(code == 128 + stop.signal || code == 0) << what << ": " << code;
        check(what);
    }
}

// On FAT media and the X680x0 Sunset.ECG and sunset.ECG are one file: the
// pair that is there is asked about and replaced, never doubled.
TEST_F(Replacing, NamesAreComparedWithWhatIsThereIgnoringCase) {
    const std::string source = Fixture("sunset.bmp", fixtures::Bmp(q, 8));
    const Bytes oldEcg = {'o', 'l', 'd', 'E', 'C', 'G'}, oldEpl = {'o', 'l', 'd'};
    test::WriteFile(dir / "Sunset.ECG", oldEcg);
    test::WriteFile(dir / "SUNSET.epl", oldEpl);
    const Outcome no = Save({"--no", "sunset.bmp"});
    EXPECT_EQ(no.status, 1);
    EXPECT_NE(no.err.find("Sunset.ECG and SUNSET.epl exist; replace them with sunset.bmp?"), std::string::npos)
        << no.err;
    EXPECT_EQ(test::ReadFile(dir / "Sunset.ECG"), oldEcg);
    const Outcome yes = Save({"--yes", "sunset.bmp"});
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_NE(yes.out.find("sunset.bmp: saved Sunset.ECG and SUNSET.epl"), std::string::npos) << yes.out;
    EXPECT_EQ(WidthIn(dir / "Sunset.ECG"), q.width);
    EXPECT_EQ(test::ReadFile(dir / "SUNSET.epl").size(), 544u);
    EXPECT_FALSE(fs::exists(dir / "sunset.ECG"));
    EXPECT_FALSE(fs::exists(dir / "sunset.EPL"));
}

// The scratch folder is made beside the target, never in TMPDIR or /tmp;
// what a run that no longer goes left behind is removed, what a running one
// uses is not.
TEST_F(Replacing, ScratchGoesBesideTheTargetAndStaleScratchIsRemoved) {
    fs::create_directories(dir / "out");
    const fs::path stale = dir / "out/.eel-save-2147483000-abcdef", live = dir / ("out/.eel-save-" + std::to_string(getpid()) + "-ghijkl");
    fs::create_directories(stale);
    fs::create_directories(live);
    test::WriteFile(stale / "x.ECG", {'x'});
    test::WriteFile(stale / "x.EPL", {'x'});
    test::WriteFile(dir / "out/.eel-save-notes", {'n'});  // not of its naming
    const Outcome run = Save({"-o", "out/", Fixture("p.bmp", fixtures::Bmp(p, 8))}, {{"TMPDIR=/nonexistent"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(dir / "out/.eel-save-notes"));
    EXPECT_EQ(Scratch(dir / "out").size(), 2u);  // the live one and the notes
}

// a answers Yes to this question and every later one, q No; each later
// question is still shown, with its answer.
TEST_F(Replacing, YesToAllAndNoToAll) {
    std::vector<std::string> sources;
    for (const char* name : {"a", "b", "c"}) sources.push_back(Fixture(std::string(name) + ".bmp", fixtures::Bmp(q, 8)));
    const struct {
        const char* typed;
        bool replaced;
        const char* later;
    } cases[] = {{"a\n", true, "(answered Yes)"}, {"q\n", false, "(answered No)"}};
    for (const auto& c : cases) {
        for (const char* name : {"a", "b", "c"}) {
            test::WriteFile(dir / (std::string(name) + ".ECG"), {'o', 'l', 'd'});
            fs::remove(dir / (std::string(name) + ".EPL"));
        }
        int terminal = -1;
        const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(EEL_SAVE, EEL_SAVE, sources[0].c_str(), sources[1].c_str(), sources[2].c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string seen;
        EXPECT_TRUE(ReadTerminal(terminal, "[y/n/a/q] ", seen)) << seen;
        EXPECT_EQ(write(terminal, c.typed, 2), 2);
        ReadTerminal(terminal, "", seen);
        int status = 0;
        waitpid(child, &status, 0);
        close(terminal);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.replaced ? 0 : 1) << seen;
        std::size_t prompts = 0;
        for (std::size_t at = seen.find("[y/n/a/q]"); at != std::string::npos; at = seen.find("[y/n/a/q]", at + 1)) ++prompts;
        EXPECT_EQ(prompts, 1u) << seen;
        EXPECT_NE(seen.find((dir / "c.ECG").string() + " exists; replace it with " + sources[2] + "?\r\n" + c.later),
                  std::string::npos)
            << seen;
        for (const char* name : {"a", "b", "c"})
            EXPECT_EQ(test::ReadFile(dir / (std::string(name) + ".ECG")).size(), c.replaced ? 7u * 3u + 32u : 3u) << name;
    }
}

// The names of a disk image are compared as the X680x0 compares them: the
// case of ASCII letters, not of a double-byte character's second byte. ア
// (83 41) and ヂ (83 61), 猫 (94 4C) and 罵 (94 6C), ０ (82 4F) and Ｐ
// (82 6F) are two names each; a and A one.
TEST_F(DiskImages, NamesAreComparedAsTheX680x0ComparesThem) {
    const struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {{"ア", "ヂ", false}, {"猫", "罵", false}, {"０", "Ｐ", false}, {"a", "A", true}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string disk = "names" + std::to_string(n++) + ".xdf";
        const std::string first = Fixture(std::string(c.first) + ".bmp", fixtures::Bmp(p, 8));
        fs::create_directories(dir / "second");
        const std::string second = Fixture(std::string("second/") + c.second + ".bmp", fixtures::Bmp(q, 8));
        ASSERT_EQ(Save({"--disk", disk, first}, epoch).status, 0);
        const Outcome run = Save({"--yes", "--disk", disk, second}, epoch);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("replace") != std::string::npos, c.same) << c.second << ": " << run.err;
        EXPECT_NE(run.out.find(disk + (c.same ? ": 1 pair, " : ": 2 pairs, ")), std::string::npos) << run.out;
        // eel-view pairs each image file with its own palette file.
        fs::create_directories(dir / ("view" + std::to_string(n)));
        const Outcome view = View({"--disk", "-o", "view" + std::to_string(n) + "/", disk});
        EXPECT_EQ(view.status, 0) << view.err;
        EXPECT_EQ(view.out.find("//"), std::string::npos) << view.out;
        if (!c.same) {
            EXPECT_NE(view.out.find(std::string(c.first) + ".ECG and " + c.first + ".EPL, 6 x 5"), std::string::npos)
                << view.out;
            EXPECT_NE(view.out.find(std::string(c.second) + ".ECG and " + c.second + ".EPL, 7 x 3"), std::string::npos)
                << view.out;
        }
    }
}

// Existing images are taken as they are: a read-only one refused as a
// read-only file is, its mode kept, a link written through to its target, a
// subfolder and a second FAT left empty (as other tools make them) taken,
// and a name already on a later member of the set replaced there.
TEST_F(DiskImages, ExistingImagesKeepWhatTheyAre) {
    const std::string one = Fixture("one.bmp", fixtures::Bmp(p, 8)), two = Fixture("two.bmp", fixtures::Bmp(q, 8));
    ASSERT_EQ(Save({"--disk", "base.xdf", one}, epoch).status, 0);
    const Bytes base = test::ReadFile(dir / "base.xdf");

    fs::copy_file(dir / "base.xdf", dir / "ro.xdf");
    fs::permissions(dir / "ro.xdf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Outcome ro = Save({"--disk", "ro.xdf", two}, epoch);
    EXPECT_EQ(ro.status, 1);
    EXPECT_NE(ro.err.find("no permission to write ro.xdf"), std::string::npos) << ro.err;
    EXPECT_EQ(test::ReadFile(dir / "ro.xdf"), base);

    fs::copy_file(dir / "base.xdf", dir / "private.xdf");
    fs::permissions(dir / "private.xdf", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Save({"--disk", "private.xdf", two}, epoch).status, 0);
    EXPECT_EQ(fs::status(dir / "private.xdf").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    fs::create_directories(dir / "emu");
    fs::copy_file(dir / "base.xdf", dir / "emu/REAL.xdf");
    fs::create_symlink("emu/REAL.xdf", dir / "link.xdf");
    const Outcome linked = Save({"--disk", "link.xdf", two}, epoch);
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.xdf"));
    const Outcome real = Mtools("/usr/bin/mdir", {"-b", "-i", "emu/REAL.xdf", "::"});
    EXPECT_NE(real.out.find("TWO.ECG"), std::string::npos) << real.out << real.err;

    fs::copy_file(dir / "base.xdf", dir / "folder.xdf");
    ASSERT_EQ(Mtools("/usr/bin/mmd", {"-i", "folder.xdf", "::SUB"}).status, 0);
    test::WriteFile(dir / "inner.txt", Bytes(3000, 'i'));
    ASSERT_EQ(Mtools("/usr/bin/mcopy", {"-i", "folder.xdf", "inner.txt", "::SUB/INNER.TXT"}).status, 0);
    const Outcome sub = Save({"--disk", "folder.xdf", two}, epoch);
    EXPECT_EQ(sub.status, 0) << sub.err;
    const Outcome inner = Mtools("/usr/bin/mtype", {"-i", "folder.xdf", "::SUB/INNER.TXT"});
    EXPECT_EQ(inner.out, std::string(3000, 'i'));

    Bytes zeroFat = base;
    std::fill(zeroFat.begin() + 3 * 1024, zeroFat.begin() + 5 * 1024, 0);
    test::WriteFile(dir / "zero.xdf", zeroFat);
    const Outcome zero = Save({"--disk", "zero.xdf", two}, epoch);
    EXPECT_EQ(zero.status, 0) << zero.err;
    EXPECT_NE(zero.err.find("zero.xdf: note: its second FAT was empty"), std::string::npos) << zero.err;
    const Bytes written = test::ReadFile(dir / "zero.xdf");
    EXPECT_TRUE(std::equal(written.begin() + 1024, written.begin() + 3 * 1024, written.begin() + 3 * 1024));

    // ONE is on set-2.xdf: saving it again replaces it there.
    ASSERT_EQ(Save({"--disk", "set-2.xdf", one}, epoch).status, 0);
    ASSERT_EQ(Save({"--disk", "set.xdf", two}, epoch).status, 0);
    const Outcome again = Save({"--yes", "--disk", "set.xdf", one}, epoch);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("ONE.ECG and ONE.EPL are on set-2.xdf; replace them with"), std::string::npos) << again.err;
    Conditions japanese = epoch;
    japanese.env.push_back("LC_ALL=ja_JP.UTF-8");
    const Outcome againJa = Save({"--yes", "--disk", "set.xdf", one}, japanese);
    EXPECT_NE(againJa.err.find("ONE.ECG と ONE.EPL は set-2.xdf にすでにあります。"), std::string::npos) << againJa.err;
    EXPECT_NE(again.out.find("set.xdf: 1 pair, "), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("set-2.xdf: 1 pair, "), std::string::npos) << again.out;
}

// Each "saved on X" line means X is written with that pair: an image that
// cannot be written names every picture that was to be on it, and the
// summary still ends the run.
TEST_F(DiskImages, APictureIsSaidSavedOnlyOnceItsImageIsWritten) {
    const fs::path small = dir / "small";
    const SmallFileSystem mounted(small, "size=1300k");
    if (!mounted.ok) GTEST_SKIP() << "needs root to mount a small file system";
    std::vector<std::string> args = {"--disk", "small/d.xdf"};
    for (int i = 0; i < 6; ++i)
        args.push_back(Fixture("p" + std::to_string(i) + ".bmp", fixtures::Bmp(fixtures::Pattern(512, 512, 16), 8)));
    // The pairs are made in TMPDIR; the small file system holds one image.
    const Outcome run = Save(args, Conditions{{"SOURCE_DATE_EPOCH=1700000000", "TMPDIR=" + dir.path().string()}});
    EXPECT_EQ(run.status, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(run.out.find("p" + std::to_string(i) + ".bmp: saved P" + std::to_string(i) + ".ECG and P" +
                               std::to_string(i) + ".EPL on small/d.xdf"),
                  std::string::npos)
            << run.out;
    for (int i = 4; i < 6; ++i)
        EXPECT_NE(run.err.find("p" + std::to_string(i) + ".bmp: not saved: small/d-2.xdf was not written"),
                  std::string::npos)
            << run.err;
    EXPECT_EQ(run.out.find("d-2.xdf"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4 of 6 pictures saved, 2 not saved\nsmall/d.xdf: 4 pairs, "), std::string::npos)
        << run.out;
    const Outcome listing = Mtools("/usr/bin/mdir", {"-b", "-i", "small/d.xdf", "::"});
    EXPECT_NE(listing.out.find("P3.ECG"), std::string::npos) << listing.out;
}

// SOURCE_DATE_EPOCH is a whole number of seconds, taken up to the last time
// a FAT entry holds; the volume label is "NO NAME".
TEST_F(DiskImages, EntryTimesAndLabel) {
    const std::string one = Fixture("one.bmp", fixtures::Bmp(p, 8));
    for (const char* bad : {"SOURCE_DATE_EPOCH=soon", "SOURCE_DATE_EPOCH=-5", "SOURCE_DATE_EPOCH=1.5"}) {
        const Outcome run = Save({"--disk", "bad.xdf", one}, Conditions{{bad}});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.err.find("SOURCE_DATE_EPOCH must be a whole number of seconds"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "bad.xdf"));
    }
    ASSERT_EQ(Save({"--disk", "late.xdf", one}, Conditions{{"SOURCE_DATE_EPOCH=99999999999999999999"}}).status, 0);
    const Bytes late = test::ReadFile(dir / "late.xdf");
    const Bytes entry = Entry(late, 0);
    const unsigned time = entry[22] | entry[23] << 8, date = entry[24] | entry[25] << 8;
    EXPECT_EQ(date, (127u << 9) | (12u << 5) | 31u);  // 2107-12-31
    EXPECT_EQ(time, (23u << 11) | (59u << 5) | 29u);  // 23:59:58
    EXPECT_EQ(std::string(late.begin() + 0x2B, late.begin() + 0x2B + 11), "NO NAME    ");
}


// ---------------------------------------------------------------------------
// A batch on every core: -j N reads and reduces N pictures at once and saves
// them in order, as one after the other.

class Jobs : public Tools {
protected:
    // Everything a run leaves: its status, what it wrote, and each file of
    // the folder with its bytes (but the pictures).
    struct Run {
        int status;
        std::string out, err;
        std::vector<std::pair<std::string, Bytes>> files;
    };
    Run Batch(const fs::path& folder, std::vector<std::string> args, Conditions conditions = {}) {
        const Outcome run = Save(args, conditions);
        Run r{run.status, run.out, run.err, {}};
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).string());
        for (const std::string& name : names) r.files.emplace_back(name, test::ReadFile(folder / name));
        return r;
    }
};

// Pictures of very different sizes (a large photograph among small ones, so
// that later pictures are done first; with one job, the reduction's counts
// of the PNG and the JPEG made as they are read), with a damaged one, two that would
// take one name, a pair that exists and a palette that exists: the same
// lines, files and exit code with 1, 3 and 8 jobs, into a folder and onto
// disks.
TEST_F(Jobs, AnyNumberOfJobsGivesTheSerialResult) {
    fs::create_directories(dir / "in");
    std::vector<std::string> sources;
    auto add = [&](const std::string& name, const Bytes& bytes) { sources.push_back(Fixture("in/" + name, bytes)); };
    add("big.png", fixtures::PhotoPng(fixtures::Gradient(900, 700), 2, 8));
    add("small.bmp", fixtures::Bmp(fixtures::Pattern(6, 5, 16), 8));
    add("broken.png", Bytes{0x89, 'P', 'N', 'G'});
    add("photo.jpg", fixtures::PhotoJpeg(fixtures::Gradient(480, 320)));  // counted as it is read with one job
    add("Small.gif", fixtures::Gif(fixtures::Pattern(9, 4, 8), false, -1, 1));
    add("mid.png", fixtures::PhotoPng(fixtures::Gradient(200, 150), 2, 8));
    add("tiny.bmp", fixtures::Bmp(fixtures::Pattern(2, 2, 2), 8));
    struct Mode {
        const char* name;
        std::vector<std::string> args;
    };
    const Mode modes[] = {
        {"folder", {"--yes", "-o", "out/"}},
        {"folder, --rename and 8.3 names", {"--no", "--rename", "--x68k-names", "--names", "8.3", "-o", "out/"}},
        {"disk", {"--yes", "--screen", "256x256", "--disk", "out/d.xdf"}},
    };
    for (const Mode& mode : modes) {
        std::vector<Run> runs;
        for (const char* jobs : {"1", "3", "8"}) {
            fs::remove_all(dir / "out");
            fs::create_directories(dir / "out");
            test::WriteFile(dir / "out/mid.ECG", {'o', 'l', 'd'});
            test::WriteFile(dir / "out/TINY.EPL", {'o', 'l', 'd'});
            std::vector<std::string> args = mode.args;
            args.insert(args.begin(), {"-j", jobs});
            args.insert(args.end(), sources.begin(), sources.end());
            runs.push_back(Batch(dir / "out", args, Conditions{{"SOURCE_DATE_EPOCH=1700000000"}}));
        }
        EXPECT_NE(runs[0].out.find("pictures saved"), std::string::npos) << mode.name << runs[0].out;
        EXPECT_NE(runs[0].err.find("broken.png"), std::string::npos) << mode.name << runs[0].err;
        for (std::size_t r = 1; r < runs.size(); ++r) {
            EXPECT_EQ(runs[r].status, runs[0].status) << mode.name << " run " << r;
            EXPECT_EQ(runs[r].out, runs[0].out) << mode.name << " run " << r;
            EXPECT_EQ(runs[r].err, runs[0].err) << mode.name << " run " << r;
            ASSERT_EQ(runs[r].files.size(), runs[0].files.size()) << mode.name << " run " << r;
            for (std::size_t f = 0; f < runs[0].files.size(); ++f) {
                EXPECT_EQ(runs[r].files[f].first, runs[0].files[f].first) << mode.name;
                EXPECT_TRUE(runs[r].files[f].second == runs[0].files[f].second)
                    << mode.name << " run " << r << ": " << runs[0].files[f].first;
            }
        }
    }
}

// With 8 jobs the questions still come one at a time, in order, each after
// the lines of the pictures before it; each answer is taken for its picture.
TEST_F(Jobs, QuestionsComeInOrderOneAtATime) {
    std::vector<std::string> sources;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "q" + std::to_string(i);
        sources.push_back(Fixture(name + ".bmp", fixtures::Bmp(fixtures::Pattern(4 + i, 3, 4), 8)));
        if (i % 2 == 0) test::WriteFile(dir / (name + ".ECG"), {'o', 'l', 'd'});
    }
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<char*> argv = {const_cast<char*>(EEL_SAVE), const_cast<char*>("-j"), const_cast<char*>("8")};
        for (std::string& s : sources) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(EEL_SAVE, argv.data());
        _exit(127);
    }
    std::string seen;
    const char* answers[] = {"y\n", "n\n", "y\n"};
    auto prompts = [&] {
        std::size_t n = 0;
        for (std::size_t at = seen.find("[y/n/a/q]"); at != std::string::npos; at = seen.find("[y/n/a/q]", at + 1)) ++n;
        return n;
    };
    for (int k = 0; k < 3; ++k) {
        // Until the k-th prompt is out (read in slices, so the earlier ones do not count).
        for (int i = 0; i < 200 && prompts() < static_cast<std::size_t>(k + 1); ++i) {
            std::string more;
            ReadTerminal(terminal, "[y/n/a/q] ", more);
            seen += more;
        }
        const std::string question = (dir / ("q" + std::to_string(2 * k) + ".ECG")).string() + " exists; replace it with";
        ASSERT_NE(seen.find(question), std::string::npos) << k << ": " << seen;
        // One question at a time, and the line of the picture before it first.
        usleep(100000);  // time for a second question to come, were one asked too soon
        std::string more;
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 0) > 0) {
            char buffer[512];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(prompts(), static_cast<std::size_t>(k + 1)) << seen;
        if (k > 0) {
            EXPECT_NE(seen.find(sources[static_cast<std::size_t>(2 * k - 1)] + ": saved"), std::string::npos) << seen;
        }
        EXPECT_EQ(write(terminal, answers[k], 2), 2);
    }
    ReadTerminal(terminal, "", seen);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << seen;
    EXPECT_EQ(test::ReadFile(dir / "q0.ECG").size(), 4u * 3u + 32u);
    EXPECT_EQ(test::ReadFile(dir / "q2.ECG").size(), 3u);
    EXPECT_EQ(test::ReadFile(dir / "q4.ECG").size(), 8u * 3u + 32u);
    EXPECT_NE(seen.find("4 of 5 pictures saved, 1 not saved"), std::string::npos) << seen;
}

}  // namespace
