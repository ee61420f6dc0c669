// The catalogue of the messages the front ends share, each by a code with
// its arguments, in English and Japanese, in the command line's terms (its
// options by their flags) and the page's (its fields, beside which a message
// is shown). A message is made where the rule is, and said where it is shown.
#pragma once

#include <string>
#include <vector>

#include "picture/picture.h"

namespace host {

enum class Language { kEnglish, kJapanese };

// Whose words: eel-save's (its flags) or the page's (its fields).
enum class Terms { kCommandLine, kPage };

// A message of the catalogue: its code ("option-number") and its arguments,
// which its texts take by place ({0}, {1} ...). No code: no message.
struct Message {
    const char* code = nullptr;
    std::vector<std::string> args;
    bool empty() const { return code == nullptr; }
};

// The message in the language and the terms asked for; an unknown code is
// said as itself.
std::string Say(const Message& message, Language language, Terms terms);

// A note on a picture (picture::Note) said so.
std::string Say(const picture::Note& note, Language language, Terms terms);

// A message or a note as the programs print it: in the environment's
// language (LanguageFromEnvironment), in the command line's terms.
std::string SayOnCommandLine(const Message& message);
std::string SayOnCommandLine(const picture::Note& note);
// Why a picture was not read or saved, as a result says it: its message,
// else its text.
std::string Say(const picture::Result& result, Language language, Terms terms);
std::string SayOnCommandLine(const picture::Result& result);

// The language of the programs' lines, by the environment as gettext reads
// it (LC_ALL, else LC_MESSAGES, else LANG): Japanese for "ja..." else English.
Language LanguageFromEnvironment();

// Every code of the catalogue and the number of arguments its texts take,
// for the table test.
struct MessageCode {
    const char* code;
    int args;
};
std::vector<MessageCode> MessageCodes();

}  // namespace host
