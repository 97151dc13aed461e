// The core keeps its texts in English with %1, %2, ... in them; a front end hands in how to put
// a text into the reader's language, and the pieces are filled in after that, so that a
// translation may put them in its own order.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Turns an English text of the core into the reader's language; identity when not given.
using TextTranslation = std::function<std::string(const char* text)>;

// "%1 and %2" filled in: %n for n of 1 to 9 takes args[n-1]; no recursion into the args.
[[nodiscard]] std::string fillTextArguments(const std::string& text,
                                            const std::vector<std::string>& args);
