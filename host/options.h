// The options of a save, declared once for every front end: their names
// (eel-save's long options, the page's fields), the values they take, their
// defaults, their validation and error texts, and what they make of a save.
// eel-save parses its command line into them; the page hands each field's
// name and value to the module, which sets them here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/messages.h"
#include "picture/picture.h"
#include "reducer/reducer.h"

namespace host {

// What the user asked for, as given.
struct SaveOptions {
    reducer::Dither dither = reducer::Dither::kDiffusion;
    int ditherStrength = -1;    // --dither-strength; -1: the mode's own
    int colours = 256;
    bool coloursGiven = false;  // only a colour count given (256 too) sends a palette picture through the reducer
    bool reduce = false;        // send a palette picture through the reducer
    bool keepPalette = false;   // keep a palette picture's indices even where its colours fall together
    std::size_t fitWidth = 0, fitHeight = 0;        // --fit; 0 x 0: as given
    std::size_t screenWidth = 0, screenHeight = 0;  // --screen: one of the 256-colour screens
    unsigned aspectWidth = 0, aspectHeight = 0;     // --pixel-aspect; 0: 1:1 for --fit, 4:3 for --screen
    bool fill = false;                              // --fill
    picture::Rgb background{0, 0, 0};
    bool x68kNames = false;                         // --x68k-names: the pairs named as the X680x0 takes them
    bool eightThree = false;                        // --names 8.3: 8 + 3 bytes, not 18 + 3
};

// The defaults of each front end. eel-save saves a picture as it is given;
// the page's defaults are declared here beside them, where they differ.
SaveOptions CommandLineDefaults();
SaveOptions PageDefaults();

// What an option takes.
enum class OptionKind {
    kSwitch,   // nothing: given or not
    kChoice,   // one of its choices (Choices)
    kPercent,  // a whole number from low to high, in percent
    kNumber,   // a whole number from low to high
    kBox,      // WIDTHxHEIGHT, each side from low to high
    kScreen,   // one of the X680x0's 256-colour screens, or none
    kAspect,   // W:H, each from low to high
    kColour,   // #RRGGBB
};

// One option as the front ends show it.
struct OptionDeclaration {
    const char* name;   // "dither": --dither on the command line, the page's field
    const char* value;  // what it takes, for the help: "MODE"; nullptr: a switch
    OptionKind kind;
    unsigned long low, high;  // the range of a number, or of each side
    const char* help;   // one line of eel-save's help ({low} and {high}: the range; see HelpOf)
    const char* helpJapanese;  // the same in Japanese
};

// Every option of a save, in the order the help lists them.
const OptionDeclaration* Options(std::size_t& count);
// The option of that name, or nullptr.
const OptionDeclaration* FindOption(const std::string& name);

// The dithering modes by name, as the command line and the page spell them.
const char* DitherOptionName(reducer::Dither dither);

// The values a choice takes (the dithering modes, the lengths of names, the
// screens), in the order the help and the page list them; empty for others.
std::vector<std::string> Choices(const OptionDeclaration& declared);

// The option's line of help in the language asked for, its range filled in.
std::string HelpOf(const OptionDeclaration& declared, Language language);

// Sets the option called name (without dashes; "colours" too, for
// "colors") from its text. A switch takes an empty value. On error, the
// message of the catalogue (host/messages.h) that says what the option
// takes; none when the value is taken.
Message SetOption(SaveOptions& options, const std::string& name, const std::string& value);

// Refuses options that exclude each other (--screen and --fit), or that
// need another (--fill and --pixel-aspect need a box): the message, or none.
Message CheckOptions(const SaveOptions& options);

// What the options make of a save.
Treatment ToTreatment(const SaveOptions& options);

}  // namespace host
