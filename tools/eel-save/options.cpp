/*
 * Turns eel-save's command line into a filled CommandLine and one of five outcomes (run, help,
 * version, usage error), and builds the bilingual help page. Both functions read the save options
 * from the table host::Options returns, so an option added there reaches the parser and the help
 * rows together. The program's own options are written out by hand in each function and have to be
 * kept in step. Parsing handles one option at a time, then tests the combinations once all of them
 * are known. A refusal comes back as text in the error argument; nothing is printed here.
 */
#include "tools/eel-save/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/cli.h"
#include "host/messages.h"
#include "platform/posix/msgbox_standin.h"

namespace eel_save {
namespace {

// These values start at 256, above any character code, so they cannot collide with the short
// option letters, ':' or '?' that getopt_long returns. kSaveOption must stay last: the save
// options take the values from it upwards, one for each index.
enum : int { kPlugin = 256, kInfo, kVersion, kRename, kDisk, kMemory, kSaveOption };

}  // namespace

// The synopsis is fixed text, so a new save option needs an edit there as well, although its row
// below appears by itself. Save options are listed first, then the program's own.
std::string Help() {
    const std::string synopsis =
        "usage: eel-save [--yes | --no] [--quiet] [--rename] [--dither MODE] [--dither-strength PERCENT] [--colors N]\n"
        "                [--reduce | --keep-palette] [--fit WxH | --screen 512x512 | --screen 256x256] [--pixel-aspect W:H] [--fill]\n"
        "                [--x68k-names] [--names 18.3 | --names 8.3] [--background #RRGGBB] [--plugin PATH]\n"
        "                [-j N] [--memory MiB] [-o IMAGE.ECG | -o FOLDER | --disk NAME.XDF] [--] PICTURE...\n"
        "       eel-save [--plugin PATH] --info\n"
        "       eel-save --help | --version\n";
    const host::BothLanguages about{
        "Saves each picture (BMP, PNG, JPEG, GIF, WebP, TIFF, HEIC or AVIF) as an ECG image file (the picture's "
        "name with .ECG, beside it or in FOLDER; or IMAGE.ECG) and an EPL palette file beside the image file. A "
        "true-colour picture is reduced to the best 256 (or N) of the X680x0's 32768 colours; a picture with a "
        "palette keeps its indices and palette exactly. PICTURE - reads standard input (with -o IMAGE.ECG).",
        "各画像（BMP、PNG、JPEG、GIF、WebP、TIFF、HEIC、AVIF）を ECG 画像ファイル（画像の名前に .ECG を付けた"
        "もの。画像の隣か FOLDER に、または IMAGE.ECG）と、その隣の EPL パレットファイルに保存します。フルカラーの"
        "画像は X680x0 の 32768 色のうち最適な 256 色（または N 色）に減色し、パレットを持つ画像は色番号とパレットを"
        "そのまま保ちます。PICTURE に - を指定すると標準入力から読みます（-o IMAGE.ECG と共に）。"};
    std::vector<host::HelpRow> rows;
    std::size_t count = 0;
    const host::OptionDeclaration* options = host::Options(count);
    // An option that takes a value is shown with it: the name colors with the value N gives
    // "--colors=N". A null value means the option takes none, and the name stands alone.
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({std::string("--") + options[i].name + (options[i].value ? std::string("=") + options[i].value : ""),
                        {host::HelpOf(options[i], host::Language::kEnglish), host::HelpOf(options[i], host::Language::kJapanese)}});
    // Each row holds the option, its English text and its Japanese text, in that order.
    // VOSTREL_PLUGIN_RELATIVE has to be a string literal, because it is joined to its neighbours
    // at compile time.
    const host::HelpRow own[] = {
        {"-y, --yes", "answer Yes to every question: replace existing files",
         "すべての質問に「はい」と答える：既存のファイルを置き換える"},
        {"-n, --no",
         "answer No to every question: replace nothing (with neither, questions are asked on the terminal, and "
         "answered No when there is none)",
         "すべての質問に「いいえ」と答える：何も置き換えない（どちらもなければ質問は端末でし、端末がなければ「いいえ」と"
         "します）"},
        {"-o, --output=IMAGE", "the image file of the one picture given; a folder (existing, or ending in /) takes every picture",
         "一つだけ指定した画像の画像ファイル。フォルダー（既存のもの、または / で終わるもの）なら、すべての画像をそこに"},
        {"--disk=NAME.XDF",
         "put every pair into a 2HD floppy disk image for X680x0 emulators (created, or added to), named as the X680x0 "
         "takes them; pairs that do not fit go to NAME-2.XDF ...",
         "すべてのペアを X680x0 エミュレーター用の 2HD フロッピーディスクイメージに入れる（作成、または追加）。名前は "
         "X680x0 が受け付ける形に。入りきらないペアは NAME-2.XDF …へ"},
        {"--rename",
         "a picture whose pair would have the name of one written before in the same call gets NAME~2, NAME~3 ... "
         "(without it, that picture is not saved)",
         "同じ呼び出しで先に書いたペアと同じ名前になる画像には NAME~2、NAME~3 …と付ける（指定しなければ、その画像は"
         "保存しません）"},
        {"-j, --jobs=N", "read and reduce up to N pictures at once (default: the processors, at most 8); they are saved in order",
         "最大 N 枚の画像を同時に読み込んで減色する（既定：プロセッサーの数、最大 8）。保存は指定の順"},
        {"--memory=MiB", "what the pictures in hand may take at once (default: half the memory free); one larger runs alone",
         "処理中の画像が同時に使ってよいメモリー（既定：空きメモリーの半分）。それより大きい画像は単独で処理します"},
        {"--plugin=PATH", "the plug-in to load (default: " VOSTREL_PLUGIN_RELATIVE " from eel-save's folder)",
         "読み込むプラグイン（既定：eel-save のフォルダーからの " VOSTREL_PLUGIN_RELATIVE "）"},
        {"-q, --quiet", "leave out the notes and each picture's line; errors, questions and the summary are still written",
         "注意と画像ごとの行を省く。エラー、質問、まとめは書き出します"},
        {"--info", "print what the plug-in says of itself (its version is the plug-in's own text, 0.00)",
         "プラグインが自身について述べることを表示する（バージョンはプラグイン自身の文字列で 0.00）"},
        {"-h, --help", "print this help", "このヘルプを表示する"},
        {"--version", "print the program's name and the project's version", "プログラムの名前とプロジェクトのバージョンを表示する"},
    };
    rows.insert(rows.end(), std::begin(own), std::end(own));
    return host::HelpPage(synopsis, about, rows,
                          {"Exit status: 0 every picture saved, 1 any not saved, 2 usage error.",
                           "終了ステータス：0 すべての画像を保存、1 保存しなかった画像あり、2 使い方の誤り。"});
}

// Expects a fresh CommandLine: flags are set here but never cleared. The error text is written
// only with kUsage, and on any result but kRun the line may be half filled. getopt_long keeps its
// position in global variables, so two threads must not parse at once.
Parsed ParseOptions(int argc, char** argv, CommandLine& line, std::string& error) {
    // eel-save's own options, then the save's, by the model's names ("colours"
    // as well as "colors"); a save option's index past the model's is its name.
    std::vector<option> table = {{"yes", no_argument, nullptr, 'y'},
                                 {"no", no_argument, nullptr, 'n'},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"plugin", required_argument, nullptr, kPlugin},
                                 {"info", no_argument, nullptr, kInfo},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, kVersion},
                                 {"rename", no_argument, nullptr, kRename},
                                 {"disk", required_argument, nullptr, kDisk},
                                 {"jobs", required_argument, nullptr, 'j'},
                                 {"quiet", no_argument, nullptr, 'q'},
                                 {"memory", required_argument, nullptr, kMemory}};
    std::size_t count = 0;
    const host::OptionDeclaration* options = host::Options(count);
    // Runs parallel to the save options' part of the table: names[i] belongs to the value
    // kSaveOption + i. Both lists must grow together and in the same order.
    std::vector<const char*> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(options[i].name);
        table.push_back({options[i].name, options[i].value ? required_argument : no_argument, nullptr,
                         kSaveOption + static_cast<int>(i)});
    }
    // The second spelling takes index count, the first one free after the model's options, and so
    // keeps the two lists aligned.
    names.push_back("colours");
    table.push_back({"colours", required_argument, nullptr, kSaveOption + static_cast<int>(count)});
    // getopt_long is given no length; it stops at this row of zeros.
    table.push_back({nullptr, 0, nullptr, 0});

    bool namesGiven = false;
    // Stops getopt_long from writing its own messages, so that the ones made below are the only
    // ones.
    opterr = 0;
    // Starts again at the first argument, in case getopt has already been used in this process.
    optind = 1;
    int option;
    // The leading ':' makes a missing value come back as ':' rather than '?', which lets the two
    // mistakes have different messages.
    while ((option = getopt_long(argc, argv, ":yno:hj:q", table.data(), nullptr)) != -1) {
        switch (option) {
            case 'y':
            case 'n': {
                const int chosen = option == 'y' ? IDYES : IDNO;
                // An answer of 0 means none has been chosen yet, which relies on IDYES and IDNO
                // both being nonzero. Repeating the same choice is accepted; "-y -n" is refused.
                if (line.answer != 0 && line.answer != chosen) {
                    error = host::SayOnCommandLine(host::Message{"usage-exclude", {"--yes", "--no"}});
                    return Parsed::kUsage;
                }
                line.answer = chosen;
                break;
            }
            case 'o':
                // A second -o is refused even if it repeats the same name, whereas a repeated
                // --plugin or --disk replaces the one before.
                if (line.haveOutput) {
                    error = host::SayOnCommandLine(host::Message{"usage-twice", {"-o"}});
                    return Parsed::kUsage;
                }
                line.haveOutput = true;
                line.output = optarg;
                if (line.output.empty()) {
                    error = host::SayOnCommandLine(host::Message{"usage-o-needs-name", {}});
                    return Parsed::kUsage;
                }
                break;
            case kPlugin:
                line.plugin = optarg;
                break;
            case 'q':
                line.quiet = true;
                break;
            case kInfo:
                line.info = true;
                break;
            case kRename:
                line.rename = true;
                break;
            case kDisk:
                line.disk = optarg;
                // An empty name must not pass, because the checks after the loop take an empty
                // disk to mean that --disk was not given.
                if (line.disk.empty()) {
                    error = host::SayOnCommandLine(host::Message{"usage-disk-needs-name", {}});
                    return Parsed::kUsage;
                }
                break;
            case 'j':
            case kMemory: {
                // A whole number: 1 to 64 pictures at once, or 16 MiB and more.
                const bool jobs = option == 'j';
                char* end = nullptr;
                // strtoull reports overflow through errno but does not clear it on success, so an
                // old error would otherwise refuse a good number.
                errno = 0;
                const unsigned long long n = std::strtoull(optarg, &end, 10);
                // The first character must be a digit because strtoull itself accepts leading
                // spaces and signs, and would turn "-1" into a huge number. "8x" fails as end
                // stops at the x, and an empty value fails the digit test. The upper limit of 2^30
                // MiB is 2^50 bytes, so the amount still fits 64 bits when counted in bytes.
                const bool ok = *optarg >= '0' && *optarg <= '9' && *end == '\0' && errno == 0 &&
                                (jobs ? n >= 1 && n <= 64 : n >= 16 && n <= (1ull << 30));
                if (!ok) {
                    error = host::SayOnCommandLine(host::Message{jobs ? "usage-jobs" : "usage-memory", {optarg}});
                    return Parsed::kUsage;
                }
                if (jobs)
                    line.jobs = static_cast<unsigned>(n);
                else
                    line.memoryMiB = n;
                break;
            }
            case 'h':
                // Returns at once: later arguments are not looked at, and the combination checks
                // are skipped. A mistake earlier on the line is still reported first.
                return Parsed::kHelp;
            case kVersion:
                return Parsed::kVersion;
            case ':':
                // The value can only be missing when the option is the last argument, so the word
                // just passed is the one to name.
                error = host::SayOnCommandLine(host::Message{"usage-needs-value", {argv[optind - 1]}});
                return Parsed::kUsage;
            case '?':
                // A short option is named by its letter: argv[optind - 1] may
                // be a cluster of them, or the next argument.
                if (optopt != 0) {
                    error = host::SayOnCommandLine(host::Message{"usage-unknown-option", {std::string("-") + static_cast<char>(optopt)}});
                } else {
                    std::vector<const char*> all;
                    // The local variable option hides the struct of the same name, hence the
                    // leading "::".
                    for (const ::option& o : table)
                        if (o.name != nullptr) all.push_back(o.name);
                    // UnknownOption gets only a pointer, so a null marks the end of the list.
                    all.push_back(nullptr);
                    error = host::UnknownOption(argv[optind - 1], all.data());
                }
                return Parsed::kUsage;
            // Takes every value from kSaveOption upwards. A new enumerator without its own case
            // would land here too and give an index outside names.
            default: {
                // The name comes from the table, not from the typed word, so an abbreviation that
                // getopt_long accepts still arrives in full.
                const char* name = names[static_cast<std::size_t>(option - kSaveOption)];
                if (std::strcmp(name, "names") == 0) namesGiven = true;
                // optarg is null for an option without a value, and becomes an empty string here.
                // An empty message back means the option was accepted.
                const host::Message set = host::SetOption(line.save, name, optarg ? optarg : "");
                if (!set.empty()) {
                    error = host::SayOnCommandLine(set);
                    return Parsed::kUsage;
                }
            }
        }
    }
    // getopt_long may reorder argv to bring the pictures behind the options, so they are read only
    // after the loop. An empty list is not refused here.
    line.pictures.assign(argv + optind, argv + argc);
    // Tested after the loop so that the order of the two options does not matter.
    if (!line.disk.empty() && line.haveOutput) {
        error = host::SayOnCommandLine(host::Message{"usage-exclude", {"--disk", "-o"}});
        return Parsed::kUsage;
    }
    // The length of names is for the names the X680x0 takes: alone it would
    // do nothing.
    if (namesGiven && !line.save.x68kNames && line.disk.empty()) {
        error = host::SayOnCommandLine(host::Message{"options-names-alone", {}});
        return Parsed::kUsage;
    }
    // Comes last because it judges the save options as a set, which is complete only now.
    const host::Message together = host::CheckOptions(line.save);
    if (!together.empty()) {
        error = host::SayOnCommandLine(together);
        return Parsed::kUsage;
    }
    return Parsed::kRun;
}

}  // namespace eel_save
