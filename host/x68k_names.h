// File names the X680x0 takes: Shift_JIS of JIS X 0208, at most 18 bytes of
// name and 3 of extension (8 and 3 for the tools and drivers that know no
// more), none of the characters it forbids, one dot, ASCII letters in upper
// case; unique, ignoring ASCII case, among the names handed out.
#pragma once

#include <set>
#include <string>

namespace host {

struct X68kNameRules {
    bool eightThree = false;  // --names 8.3: 8 bytes of name, not 18
};

// A name as the X680x0 has it, and the same name in UTF-8 (for a folder on
// this system, and for the lines that report it).
struct X68kName {
    std::string sjis;
    std::string utf8;
};

// The X680x0 name for a picture's name part (UTF-8, without its extension):
// dots and spaces become '_', so do the characters the X680x0 forbids and
// those outside JIS X 0208 (code page 932's NEC and IBM rows among them); a
// leading '-' too; ASCII letters are upper-cased; cut to the bytes allowed,
// never inside a double-byte character. Empty names become "_".
X68kName X68kStem(const std::string& stemUtf8, const X68kNameRules& rules);

// The X680x0 names handed out, compared as the X680x0 compares them:
// ignoring the case of ASCII letters (not of the second byte of a double-
// byte character).
class X68kNames {
public:
    explicit X68kNames(X68kNameRules rules = {}) : rules_(rules) {}
    // The name for stemUtf8, made unique with the batch suffix ~2, ~3 ...
    // (the name cut to leave room for it), and taken.
    X68kName Unique(const std::string& stemUtf8);
    bool Taken(const std::string& sjis) const;
    void Take(const std::string& sjis);

private:
    X68kNameRules rules_;
    std::set<std::string> taken_;
};

// A name as the X680x0 compares it (Shift_JIS): its single-byte ASCII
// letters in upper case, the second byte of a double-byte character left as
// it is. Two names are one file when these are equal.
std::string X68kFolded(const std::string& sjis);

// A name as the X680x0 has it (Shift_JIS) in UTF-8; a byte that does not
// convert becomes '?'.
std::string X68kNameToUtf8(const std::string& sjis);

// Whether the X680x0 takes this name part as it is (its ASCII letters in
// either case).
bool IsX68kStem(const std::string& stemUtf8, const X68kNameRules& rules);

}  // namespace host
