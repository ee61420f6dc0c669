// The histogram and the count of the picture's own colours made while the
// picture is decoded: threads follow the rows the writer says are final,
// one for the colours, right behind, and one for the histogram, a band of
// rows at a time, once the row below the band is final too (a pixel counts
// for what is around it). Where the writer gets ahead of the histogram (a
// JPEG's rows come quicker than they are counted), a second thread takes
// bands too, into bins of its own. The bins' sums are whole numbers, and
// whether a bin is mixed does not hang on the order its pixels came in, so
// the counts are those of one count of the whole picture, whichever thread
// took which band: the reduction is the same.
#include "reducer/stages.h"

#if defined(REDUCER_THREADS)
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace reducer {

#if defined(REDUCER_THREADS)

namespace {

// The counters are woken once this many more pixels are final (and at the
// last row): not a wake a row.
constexpr std::size_t kPixelsAWake = std::size_t{1} << 15;
// A band of the histogram's: rows of about this many pixels.
constexpr std::size_t kPixelsABand = std::size_t{1} << 16;
// The bands final but not yet taken at which a second thread takes bands.
constexpr std::size_t kBandsBehind = 4;
// The fewest pixels counted ahead: a smaller picture Reduce counts as quickly.
constexpr std::size_t kLeastPixels = std::size_t{1} << 17;

}  // namespace

struct Tally::State {
    const std::uint8_t* rgb = nullptr;
    std::size_t width = 0, height = 0;
    std::atomic<std::size_t> final{0};
    std::size_t woken = 0;  // the rows final when the counters were last woken (the writer's own)
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::condition_variable more;
    std::size_t band = 1, bands = 0;  // rows a band; bands
    std::atomic<std::size_t> next{0};  // the band to take next
    bool helped = false;               // a second thread asked for (the writer's own)
    Counts counts;                     // the first histogram thread's bins
    stage::Bins second;    // the second's
    stage::ColourSet colours;
    std::thread histogram[2], distinct;

    ~State() {
        stop.store(true);
        Wake();
        Join();
    }

    void Join() {
        for (std::thread& t : histogram)
            if (t.joinable()) t.join();
        if (distinct.joinable()) distinct.join();
    }

    void Wake() {
        // Taken and let go: a counter that found nothing to do is waiting
        // by now, and hears of it.
        { std::lock_guard<std::mutex> held(lock); }
        more.notify_all();
    }

    // Waits until rows is final, or the counting is stopped: whether it is.
    bool WaitFor(std::size_t rows) {
        std::unique_lock<std::mutex> held(lock);
        more.wait(held, [&] { return stop.load() || final.load(std::memory_order_acquire) >= rows; });
        return !stop.load();
    }

    // Band after band, as they are taken, into bins.
    void CountHistogram(stage::Bins& bins) {
        try {
            for (std::size_t b = next.fetch_add(1); b < bands; b = next.fetch_add(1)) {
                const std::size_t begin = b * band, end = std::min(height, begin + band);
                if (!WaitFor(std::min(height, end + 1))) return;
                stage::CountRows(rgb, width, height, begin, end, bins);
            }
        } catch (...) {
            // Its memory, most likely: Reduce counts.
            failed.store(true);
        }
    }

    void CountColours() {
        for (std::size_t done = 0; done < height;) {
            if (!WaitFor(done + 1)) return;
            const std::size_t upTo = final.load(std::memory_order_acquire);
            colours.Add(rgb + done * width * 3, (upTo - done) * width);
            done = upTo;
        }
    }
};

Tally::Tally() = default;

Tally::~Tally() {
    Drop();
}

void Tally::Start(const std::uint8_t* rgb, std::size_t width, std::size_t height) {
    Drop();
    if (rgb == nullptr || width == 0 || height == 0 || width * height < kLeastPixels) return;
    try {
        auto state = std::make_unique<State>();
        state->rgb = rgb;
        state->width = width;
        state->height = height;
        state->band = std::max<std::size_t>(1, kPixelsABand / width);
        state->bands = (height + state->band - 1) / state->band;
        state->counts.histogram.bins.resize(stage::kBins);
        State* s = state.get();
        state->histogram[0] = std::thread([s] { s->CountHistogram(s->counts.histogram.bins); });
        state->distinct = std::thread([s] { s->CountColours(); });
        state_ = std::move(state);
    } catch (...) {
        // No memory or no thread to be had: nothing counted (a thread
        // started is stopped as the state goes).
    }
}

void Tally::Final(std::size_t rows) noexcept {
    State* s = state_.get();
    if (s == nullptr) return;
    s->final.store(rows, std::memory_order_release);
    if (rows == s->height || (rows - s->woken) * s->width >= kPixelsAWake) {
        s->woken = rows;
        s->Wake();
    }
    if (!s->helped && rows / s->band >= s->next.load() + kBandsBehind) {
        s->helped = true;
        try {
            s->second.resize(stage::kBins);
            s->histogram[1] = std::thread([s] { s->CountHistogram(s->second); });
        } catch (...) {
            // No memory or thread for it: the first counts every band.
            s->second = {};
        }
    }
}

void Tally::Drop() {
    state_.reset();
}

const Tally::Counts* Tally::Take(const std::uint8_t* rgb, std::size_t width, std::size_t height) {
    State* s = state_.get();
    if (s == nullptr) return nullptr;
    if (s->rgb != rgb || s->width != width || s->height != height || s->final.load() != height) {
        Drop();
        return nullptr;
    }
    s->Join();
    if (s->failed.load()) {
        Drop();
        return nullptr;
    }
    s->counts.colours = s->colours.count;
    s->colours.seen = {};
    if (!s->second.empty()) stage::AddBins(s->second, s->counts.histogram.bins);
    s->second = {};
    stage::Finish(s->counts.histogram);
    return &s->counts;
}

#else

// Without threads, nothing is counted ahead: Reduce counts.
struct Tally::State {};

Tally::Tally() = default;
Tally::~Tally() = default;
void Tally::Start(const std::uint8_t*, std::size_t, std::size_t) {}
void Tally::Final(std::size_t) noexcept {}
void Tally::Drop() {}
const Tally::Counts* Tally::Take(const std::uint8_t*, std::size_t, std::size_t) {
    return nullptr;
}

#endif

}  // namespace reducer
