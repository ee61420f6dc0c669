// eel-save and eel-view through their command lines: exit codes, messages and
// the files they leave, with pictures the tests make themselves.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

// Runs a program in dir, in a session of its own so that it has no terminal
// to ask on, with the environment of the tests and the given variables
// (NAME=value).
Outcome Start(const test::ScratchDir& dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
    const fs::path out = dir / ".stdout", err = dir / ".stderr";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addchdir_np(&files, dir.path().c_str());
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid;
    Outcome run{-1, {}, {}};
    if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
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
    Outcome Save(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), EEL_SAVE);
        return Start(dir, args, env);
    }
    Outcome View(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), EEL_VIEW);
        return Start(dir, args, env);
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
        ASSERT_EQ(Save({Fixture(name + ".png", fixtures::GreyPng(grey, depth))}).status, 0) << depth;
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
    Bytes runPastRow = fixtures::BmpRle(p, 1, Bytes{20, 1, 0, 1});
    Bytes noEnd = fixtures::BmpRle(p, 1, Bytes{10, 1, 0, 0});
    const BadInput cases[] = {
        {"text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a BMP or PNG picture"},
        {"empty.png", Bytes{}, "not a BMP or PNG picture"},
        {"truncated.bmp", truncatedBmp, "truncated BMP pixel data"},
        {"truncated.png", truncatedPng, "damaged PNG"},
        {"header.bmp", Bytes(truncatedBmp.begin(), truncatedBmp.begin() + 30), "truncated BMP header"},
        {"past.bmp", fixtures::Bmp(pastPalette, 8), "past the palette of 3 colours"},
        {"past.png", fixtures::PalettePng(pastPalette, 8), "past the palette of 3 colours"},
        {"huge.bmp", huge, "larger than an ECG file holds"},
        {"huge.png", fixtures::PalettePng(fixtures::Pattern(70000, 1, 2), 1), "larger than an ECG file holds"},
        {"run.bmp", runPastRow, "past the end of a row"},
        {"noend.bmp", noEnd, "before its end-of-picture mark"},
        {"rgb.bmp", fixtures::TrueColourBmp(4, 4), "reduce it to 256 colours first"},
        {"rgb.png", fixtures::RgbPng(4, 4), "reduce it to 256 colours first"},
        {"grey16.png", fixtures::Grey16Png(4, 4), "reduce it to 8 bits first"},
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
            const Outcome saved = Save({source}, {locale});
            ASSERT_EQ(saved.status, 0) << locale << " " << picture << ": " << saved.err;
            EXPECT_EQ(test::ReadFile(dir / (stem + ".ECG")).size(), 5u * 3u + 32u) << locale << " " << picture;
            EXPECT_EQ(test::ReadFile(dir / (stem + ".EPL")).size(), 544u) << locale << " " << picture;
            const Outcome viewed = View({(dir / (stem + ".ECG")).string(), "-o", (dir / "v.png").string()}, {locale});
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
        const Outcome run = Save({"--no", (dir / (std::string(c.stem) + ".bmp")).string()}, {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(run.status, 1) << c.stem;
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
    EXPECT_EQ(Lines(run.out), 2u) << run.out;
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
        EXPECT_NE(run.err.find("パレットファイル「" + (dir / "q.EPL").string() + "」がすでに存在します。"),
                  std::string::npos)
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

bool WaitFor(int terminal, const std::string& text, std::string& seen) {
    return ReadTerminal(terminal, text, seen);
}

// Reads what the terminal shows until the program closes it.
void DrainUntilClosed(int terminal, std::string& seen) {
    ReadTerminal(terminal, "", seen);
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
        EXPECT_TRUE(WaitFor(terminal, "[y/n] ", seen)) << seen;
        EXPECT_NE(seen.find("パレットファイル「" + (dir / "t.EPL").string() + "」がすでに存在します。"),
                  std::string::npos)
            << seen;
        const std::string answer = typed;
        EXPECT_EQ(write(terminal, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        DrainUntilClosed(terminal, seen);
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
    const std::string source = Fixture("same.bmp", bmp);
    const Outcome save = Save({"-o", source, source});
    EXPECT_EQ(save.status, 1);
    EXPECT_NE(save.err.find("would write over the picture itself"), std::string::npos) << save.err;
    EXPECT_EQ(test::ReadFile(source), bmp);

    ASSERT_EQ(Save({source}).status, 0);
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

TEST_F(Tools, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},     {"--bogus", "a.bmp"}, {"--yes", "--no", "a.bmp"}, {"-o", "x.ECG", "a.bmp", "b.bmp"},
        {"-o"}, {"--info", "a.bmp"}};
    for (const auto& args : cases) {
        const Outcome run = Save(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(run.err.find("usage: eel-save"), std::string::npos);
    }
    EXPECT_EQ(View({}).status, 2);
    EXPECT_EQ(View({"a.ECG", "b.ECG"}).status, 2);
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
