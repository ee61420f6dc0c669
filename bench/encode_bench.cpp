// The save against two references measured in the same run on the same file
// system (tmpfs):
//   limit: one write() call per file of exactly the bytes the save writes;
//   floor: default stdio, the palette in one fwrite, then one fwrite per row
//          straight from the host's buffer, as the save's own rules allow.
// Each iteration replaces both files. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "eel/eel.h"
#include "platform/posix/msgbox_standin.h"
#include "plugin/plugin.h"

namespace {

// One picture size's inputs and expected output. Picture fills it once and the benchmarks only
// read it: Encode saves from bitmap and pixels, Limit writes ecg and epl whole, and Floor takes
// rows from pixels and the rest from ecg and epl.
struct Fixture {
    int side = 0;
    eel::HostBitmap bitmap{};
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> ecg, epl;  // the bytes the save must write
    std::string image, palette;
};

std::string Folder() {
    static const std::string folder = [] {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable array. The
        // enclosing static runs this once, and later calls get the same path.
        char pattern[] = "/dev/shm/vostrel-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

const Fixture& Picture(int side) {
    static std::map<int, Fixture> made;
    Fixture& f = made[side];
    // A new map entry has side 0, so a matching side means it is already filled. std::map never
    // moves its elements, so references handed out earlier survive the adding of other sizes.
    if (f.side == side) return f;
    f.side = side;
    f.bitmap.header.size = sizeof f.bitmap.header;
    f.bitmap.header.width = side;
    // Positive, so the buffer's first row is the bottom of the picture and the save writes rows in
    // reverse. Floor's row loop relies on this.
    f.bitmap.header.height = side;
    for (int i = 0; i < 256; ++i)
        f.bitmap.palette[static_cast<std::size_t>(i)] = eel::RgbQuad{
            static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i), 0};
    const std::size_t w = static_cast<std::size_t>(side);
    f.pixels.resize(w * w);
    // i / w is the row number. Without it the values repeat every 256 pixels, and at widths 1024
    // and 8192 every row would be the same.
    for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<std::uint8_t>(i * 31 + i / w);
    f.image = Folder() + "/pic" + std::to_string(side) + ".ECG";
    f.palette = Folder() + "/pic" + std::to_string(side) + ".EPL";

    // Save once and keep its files as the bytes both references write.
    const eel::HostBitmap* header = &f.bitmap;
    const std::uint8_t* first = f.pixels.data();
    // The record holds the addresses of the two pointers, so header and first must stay in scope
    // until the call returns.
    const EncodeRecord record{kEncodeRecordSize, {0, 0, 0, 0}, &header, &first};
    unlink(f.palette.c_str());
    if (_QVEncode(f.image.c_str(), &record) != 1) std::abort();
    auto slurp = [](const std::string& path, std::vector<std::uint8_t>& out) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        out.resize(static_cast<std::size_t>(std::ftell(file)));
        std::rewind(file);
        if (std::fread(out.data(), 1, out.size(), file) != out.size()) std::abort();
        std::fclose(file);
    };
    slurp(f.image, f.ecg);
    slurp(f.palette, f.epl);
    return f;
}

// Only deletes; the writes that follow create both files anew. All three benchmarks call it inside
// the timed loop, so each bears the same cost.
void Replace(const Fixture& f) {
    unlink(f.palette.c_str());
    unlink(f.image.c_str());
}

void WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A short write counts as a failure, since a second call would no longer measure the one-call
    // limit.
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);
}

void Limit(benchmark::State& state) {
    // Fetched before the loop, so building the picture and its first save stay out of the timing.
    const Fixture& f = Picture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Replace(f);
        WriteWhole(f.palette, f.epl);
        WriteWhole(f.image, f.ecg);
    }
    // Both files count. For side 64 that is 4096 + 32 image bytes and 512 + 32 palette bytes, 4672
    // an iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (f.ecg.size() + f.epl.size())));
}

void Floor(benchmark::State& state) {
    const Fixture& f = Picture(static_cast<int>(state.range(0)));
    const std::size_t w = static_cast<std::size_t>(f.side);
    // The image file's last 32 bytes are its two 16-byte end blocks, written below as two separate
    // items like the save's own.
    const std::uint8_t* ends = f.ecg.data() + f.ecg.size() - 32;
    for (auto _ : state) {
        Replace(f);
        std::FILE* palette = std::fopen(f.palette.c_str(), "wb");
        std::fwrite(f.epl.data(), 512, 1, palette);
        std::fwrite(f.epl.data() + 512, 16, 1, palette);
        std::fwrite(f.epl.data() + 528, 16, 1, palette);
        std::fclose(palette);
        std::FILE* image = std::fopen(f.image.c_str(), "wb");
        // Runs k from w - 1 down to 0 without the unsigned index wrapping inside the body. For
        // side 64 the first row written starts at byte 63 * 64 = 4032.
        for (std::size_t k = w; k-- > 0;) std::fwrite(f.pixels.data() + k * w, 1, w, image);
        std::fwrite(ends, 16, 1, image);
        std::fwrite(ends + 16, 16, 1, image);
        std::fclose(image);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (f.ecg.size() + f.epl.size())));
}

void Encode(benchmark::State& state) {
    const Fixture& f = Picture(static_cast<int>(state.range(0)));
    const eel::HostBitmap* header = &f.bitmap;
    const std::uint8_t* first = f.pixels.data();
    const EncodeRecord record{kEncodeRecordSize, {0, 0, 0, 0}, &header, &first};
    for (auto _ : state) {
        Replace(f);
        if (_QVEncode(f.image.c_str(), &record) != 1) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (f.ecg.size() + f.epl.size())));
}

// Keeps the median real time of each benchmark for the ratios.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median;
    // Keys are the bare name and argument, such as "encode/1024", which is how main looks them up.
    // The base class call keeps the usual console table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                median[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Must come before the benchmarks run, because Picture's first save and Encode's timed ones
    // both happen under this answer.
    SetMessageBoxAnswer(IDYES);
    const int sides[] = {64, 1024, 8192};
    for (int side : sides) {
        for (auto [name, function] :
             {std::pair{"limit", &Limit}, std::pair{"floor", &Floor}, std::pair{"encode", &Encode}}) {
            // The median that Reporter collects exists only because the runs are repeated. Real
            // time is used for the measurement, and the microsecond unit matches the headings of
            // the final table.
            benchmark::RegisterBenchmark(name, function)
                ->Arg(side)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(7)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nfile system of the run: %s\n", Folder().c_str());
    std::printf("%-6s %12s %12s %12s %14s %14s\n", "side", "encode us", "floor us", "limit us", "encode/floor",
                "encode/limit");
    for (int side : sides) {
        const std::string arg = std::to_string(side);
        const double e = reporter.median["encode/" + arg], f = reporter.median["floor/" + arg],
                     l = reporter.median["limit/" + arg];
        // Looking up a missing name yields 0, for example when a command-line filter left a
        // benchmark out. Such a row is skipped, which also avoids dividing by zero.
        if (e == 0 || f == 0 || l == 0) continue;
        std::printf("%-6d %12.1f %12.1f %12.1f %14.3f %14.3f\n", side, e, f, l, e / f, e / l);
    }
    // The files go first, because rmdir removes only an empty directory.
    for (int side : sides) {
        const std::string arg = std::to_string(side);
        unlink((Folder() + "/pic" + arg + ".ECG").c_str());
        unlink((Folder() + "/pic" + arg + ".EPL").c_str());
    }
    rmdir(Folder().c_str());
    benchmark::Shutdown();
    return 0;
}
