// The work that splits without changing a byte, spread over threads where
// the build has them: each part of the rows (or pixels) on a thread of its
// own, the first on the caller's; the caller merges the parts in order.
#include <algorithm>
#include <vector>

#include "reducer/stages.h"

#if defined(REDUCER_THREADS)
#include <exception>
#include <thread>
#endif
#if defined(REDUCER_THREADS) && defined(__linux__)
#include <sched.h>
#endif

namespace reducer {

int Processors() {
#if defined(REDUCER_THREADS)
#if defined(__linux__)
    // The count the machine has (what hardware_concurrency says) is not
    // what a process held to some of them can use: threads beyond these
    // only take turns.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
#else
    return 1;
#endif
}

}  // namespace reducer

namespace reducer::stage {

int PartsFor(int asked, std::size_t pixels) {
#if defined(REDUCER_THREADS)
    // As many as asked (up to kMost); else as many as there are processors, but
    // none for fewer than a few hundred thousand pixels, where a thread costs
    // more than it saves.
    constexpr std::size_t kPixelsAPart = std::size_t{1} << 18;
    constexpr int kMost = 4;
    if (asked > 0) return std::min(asked, kMost);
    const int machine = std::min(Processors(), kMost);
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(machine), std::max<std::size_t>(1, pixels / kPixelsAPart)));
#else
    (void)asked;
    (void)pixels;
    return 1;
#endif
}

int PartsOf(std::size_t count, int parts) {
    return std::max(1, std::min<int>(parts, static_cast<int>(std::max<std::size_t>(count, 1))));
}

std::size_t PartBegin(std::size_t count, int parts, int part) {
    return count * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
}

void InParts(std::size_t count, int parts, const std::function<void(int part, std::size_t begin, std::size_t end)>& work) {
    parts = PartsOf(count, parts);
    auto begin = [&](int part) { return PartBegin(count, parts, part); };
#if defined(REDUCER_THREADS)
    // What a part throws (its memory, most likely) is the caller's, as it
    // would be from the caller's own thread: kept until every part is done,
    // then the first part's in order thrown again.
    std::vector<std::exception_ptr> thrown(static_cast<std::size_t>(parts));
    auto run = [&](int part) {
        try {
            work(part, begin(part), begin(part + 1));
        } catch (...) {
            thrown[static_cast<std::size_t>(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(parts - 1));
    int started = 1;
    try {
        for (; started < parts; ++started) threads.emplace_back(run, started);
    } catch (...) {
        // No more threads to be had: the parts left run here, after the
        // first (the parts are the same, and so are the bytes).
    }
    run(0);
    for (int part = started; part < parts; ++part) run(part);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : thrown)
        if (e) std::rethrow_exception(e);
#else
    for (int part = 0; part < parts; ++part) work(part, begin(part), begin(part + 1));
#endif
}

void Beside(int asked, const std::function<void()>& aside, const std::function<void()>& here) {
    // Two parts of a count of two: here the first, aside the second, on
    // threads as InParts puts them (with what either throws, and the
    // thread that cannot be had, as it deals with them); as one part, both
    // here, one after the other.
#if defined(REDUCER_THREADS)
    const bool two = asked != 1 && (asked > 1 || Processors() > 1);
#else
    (void)asked;
    const bool two = false;
#endif
    InParts(2, two ? 2 : 1, [&](int, std::size_t begin, std::size_t end) {
        if (begin == 0) here();
        if (end == 2) aside();
    });
}

}  // namespace reducer::stage
