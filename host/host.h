// What a host does with a picture, shared by eel-save and the page: shrinks
// and reduces it as asked, then hands it to the plug-in as the Windows host
// lays it out (a bitmap header with the palette after it, a bottom-up buffer
// of unpadded rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/messages.h"
#include "plugin/plugin.h"
#include "reducer/reducer.h"
#include "reducer/shrink.h"
#include "picture/picture.h"

namespace host {

using EncodeFunction = std::int32_t (*)(const char*, const EncodeRecord*);

// What to do with a picture before it is saved.
struct Treatment {
    picture::ReadOptions read;
    reducer::Options reduce;
    bool reduceIndexed = false;               // --reduce or --colors: indexed pictures too
    bool keepPalette = false;                 // --keep-palette: indices kept though colours fall together
    std::size_t fitWidth = 0, fitHeight = 0;  // the box (--fit or --screen); 0: as given
    double pixelAspect = 1.0;                 // of the box's pixels, width over height (4/3 on the screens)
    bool fill = false;                        // cover the box, the centre cropped, instead of fitting inside
};

// Where the picture goes: its own size, or fitted to the box as the box's
// pixels show it.
reducer::Fitted SavedFit(const picture::Image& image, const Treatment& treatment);

// The size the picture is saved at: its own, or resampled to the box.
void SavedSize(const picture::Image& image, const Treatment& treatment, std::size_t& width, std::size_t& height);

// A note for a true-colour picture saved at its own size though no
// 256-colour screen of the X680x0 shows it whole; no code when there is none.
picture::Note ScreenNote(const picture::Image& image, const Treatment& treatment);

// Refuses a picture that cannot be saved as the treatment asks: larger than
// an ECG file holds once fitted.
picture::Result CheckSavable(const picture::Image& image, const Treatment& treatment);

// What Prepare did.
struct Prepared {
    bool reduced = false;  // false: an indexed picture left as it was
    bool shrunk = false;              // resampled to the box (cropped too, with fill)
    bool cropped = false;
    bool paletteResampled = false;    // a palette picture resampled: its palette is not kept
    // A palette picture whose colours fall together on the X680x0, reduced
    // for it: its own colours, and the X680x0's they fall on.
    std::size_t collapsedFrom = 0, collapsedTo = 0;
    std::size_t fromWidth = 0, fromHeight = 0;  // before shrinking
    std::size_t colours = 0;                    // distinct colours of the picture reduced
    reducer::Outcome outcome;
    reducer::Dither dither = reducer::Dither::kDiffusion;
    picture::Result check;  // not ok: nothing was done, for this reason
};

// Shrinks to fit and reduces to an indexed picture, as the treatment asks; an
// indexed picture that needs neither is left as it is. counted: the
// picture's counts made as it was read (CountedAsRead), or nullptr; dropped
// when the picture is changed before it is reduced.
Prepared Prepare(picture::Image& image, const Treatment& treatment, reducer::Tally* counted = nullptr);

// The options a picture is read with for a save whose reduction starts from
// counts made while the picture is read, by tally: where that can pay (the
// reduction may have threads, and the picture is saved at the size it is
// read); else the treatment's own. The tally is then Prepare's (MakeReady's).
picture::ReadOptions CountedAsRead(const Treatment& treatment, reducer::Tally& tally);

// The note of a palette picture reduced because its colours fall together
// on the X680x0; no code when it was not.
picture::Note CollapseNote(const Prepared& prepared);

// A picture read, made ready for the plug-in as both front ends make it:
// checked (savable as asked; onDisk, a pair that a disk holds, refused in
// language on the command line), then fitted and reduced, with the notes to
// say.
struct Ready {
    picture::Result refused;                // not ok: not to be saved, for this reason (nothing prepared)
    Prepared prepared;                      // refused.ok(): what Prepare did (prepared.check: whether it could)
    std::size_t imageSize = 0;              // the bytes of its image file
    std::vector<picture::Note> readNotes;   // of the picture as read: the reader's, the screen's
    std::vector<picture::Note> savedNotes;  // of what was done to it: a palette resampled, or falling together
};
Ready MakeReady(picture::Image& image, const Treatment& treatment, bool onDisk = false,
                Language language = Language::kEnglish, reducer::Tally* counted = nullptr);

// What was done, for the line that reports the save ("W x H, N colours
// reduced to M (mode), "); empty when nothing was.
std::string Describe(const Prepared& prepared, const picture::Image& image, Language language = Language::kEnglish,
                     Terms terms = Terms::kCommandLine);

// Saves an indexed picture through the plug-in's _QVEncode as target; the
// picture's rows are turned over in place for it. Returns what encode returns.
std::int32_t EncodeAsHost(EncodeFunction encode, const char* target, picture::Image& image);

}  // namespace host
