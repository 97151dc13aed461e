// Messages on stderr in the user's language (GNU gettext, domain zr4620d-cli): the C library's
// catalogues on Linux, the catalogue built into the program on Windows. Results on stdout
// (text lines, CSV, JSON) stay English for the scripts that read them and never come here.
#pragma once

#include <string>
#include <vector>

// Marks a text for xgettext where a table keeps it; tr() translates it where it is shown.
#define N_(text) text

// Chooses the language of messages once, first thing in main: from LC_ALL, LC_MESSAGES, LANG
// and LANGUAGE on Linux (only LC_MESSAGES and LC_CTYPE are taken from them, so that numbers
// keep C's decimal point), from the user's UI language on Windows.
void setUpMessageLanguage();

// text in the user's language; text itself when the catalogue lacks it.
[[nodiscard]] const char* tr(const char* text);
// The same with %1, %2, ... filled in after translating, so that a translation may put the
// pieces in its own order.
[[nodiscard]] std::string tr(const char* text, const std::vector<std::string>& args);
// For the core's port texts (TextTranslation).
[[nodiscard]] std::string translatePortText(const char* text);
