// The colour reducer for the X680x0: a true-colour picture to at most 256
// colours chosen among the 32768 that the X680x0 shows (5 bits a channel),
// with the error measured against what the X680x0 shows.
//
// Promises:
// - Every palette entry is a colour the X680x0 shows, handed over as bytes
//   whose top 5 bits are the level and whose low 3 bits repeat its top bits,
//   (v5 << 3) | (v5 >> 2): truncated to 5 bits it keeps the level, and read
//   as 8 bits it is what the X680x0 shows. Entries past the colours used are
//   black.
// - At most `colours` entries are used.
// - A picture whose own colours number at most `colours` and fall on as
//   many different colours the X680x0 shows (each taken to its nearest)
//   comes out with every pixel that nearest colour, with no dithering; one of
//   at most `colours` colours the X680x0 shows exactly comes out exact. A
//   picture of which several colours fall on one shown colour (a gradient
//   finer than 5 bits) is dithered.
// - The same input and options always give the same output, whatever the
//   number of threads: no randomness, and the work done in threads is only
//   what splits without changing a byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "eel/colour.h"

namespace reducer {

enum class Dither {
    kDiffusion,  // error diffusion (Floyd-Steinberg, serpentine, damped, and less across edges and texture)
    kNone,       // each pixel its nearest palette colour
    kOrdered,    // an 8 x 8 Bayer pattern: stable under animation and scrolling
    kAtkinson,   // Atkinson's diffusion: 6/8 of the error to six neighbours, lighter and crisper, for flat areas
    kBlueNoise,  // a 64 x 64 blue-noise threshold map: ordered, stable, without the Bayer cross-hatch
};

// The processors this process may run on (fewer than the machine has where
// it is held to some, as by taskset or a container's CPU set); 1 in a build
// without threads.
int Processors();

// Whether a dithering mode passes the error on to the pixels that follow
// (the modes that take a strength).
bool Diffuses(Dither dither);

struct Options {
    Dither dither = Dither::kDiffusion;
    int colours = 256;  // 2 to 256
    // For the diffusing modes: how much of the mode's own share of the error
    // is passed on, in percent, 0 to 100; -1, the mode's default (78 for
    // error diffusion, 100 for Atkinson's).
    int strength = -1;
    // Threads for the work that splits without changing a byte (the
    // histogram; the count of the picture's own colours, beside the
    // palette's design; the remaps that take each pixel on its own: none,
    // ordered, blue-noise), at most 4; 0: as many as there are processors
    // to run on (Processors()), at most 4. The result is the same whatever
    // the number.
    int threads = 0;
    // Told how far the reduction is, in percent, rising to 100 (a few dozen
    // times a picture); nullptr: not told. It changes nothing of the result.
    void (*progress)(void* context, int percent) = nullptr;
    void* progressContext = nullptr;
};

using eel::Rgb;

struct Outcome {
    std::array<Rgb, 256> palette{};  // as handed to the plug-in; unused entries black
    int used = 0;                     // palette entries the pixels use
    std::size_t colours = 0;          // the picture's own colours, distinct 24-bit values
    std::size_t shownColours = 0;     // the picture's colours, taken to the nearest shown colour
    bool fitted = false;              // few colours, each its own shown colour: nearest colours, no dithering
    const char* refused = nullptr;    // not nullptr: what was wrong with the request; nothing was done
};

// The level a channel's 5 bits show as, in 8 bits.
using eel::Widen5;

// The counts a reduction starts from (the histogram over the shown colours
// and the number of the picture's own colours), made while the picture is
// still being written, by a reader as it decodes it: it tells how many rows
// from the top are final, and the counts follow them on threads of their
// own. Given to Reduce with every row final, they are taken as they are,
// the same as Reduce's own; else Reduce counts. In a build without threads
// it counts nothing. Not for more than one picture.
class Tally {
public:
    Tally();
    ~Tally();  // Drop()
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    // The picture whose rows will be told of: width x height pixels at rgb
    // (3 bytes a pixel, rows from the top), which must stay as they are
    // while counted. Counting starts (where threads, and the memory for the
    // counts, can be had; else nothing is counted).
    void Start(const std::uint8_t* rgb, std::size_t width, std::size_t height);
    // Rows 0 to rows - 1 are final: written, never to change. Never fewer
    // than told before.
    void Final(std::size_t rows) noexcept;
    // Stops the counting and waits for it: after it, rgb may change or be
    // freed. What was counted is dropped.
    void Drop();

    struct Counts;
    // For Reduce: the counts of the picture at rgb, when they were started
    // for it and every row was final (waits for the counting to end);
    // nullptr otherwise, and nothing counts any longer.
    const Counts* Take(const std::uint8_t* rgb, std::size_t width, std::size_t height);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reduces width x height pixels of rgb (3 bytes a pixel, rows from the top)
// to palette indices, one byte a pixel, into indices, which may be rgb
// itself (each index is written once its pixel, and every pixel it covers,
// has been read): then the picture needs no more memory than its pixels. A request it cannot
// take (colours outside 2..256, a mode it does not know, no pixels) is
// refused: Outcome::refused says why, and indices are left alone. Allocates about 4 MiB besides two rows of
// error for diffusion, whatever the picture's size. counted: a Tally of
// this picture, or nullptr (Reduce counts; a Tally of other pixels is
// dropped, not used).
Outcome Reduce(const std::uint8_t* rgb, std::size_t width, std::size_t height, const Options& options,
               std::uint8_t* indices, Tally* counted = nullptr);

// The name of a dithering mode, as the command line spells it.
const char* DitherName(Dither dither);

}  // namespace reducer
