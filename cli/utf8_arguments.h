// The command line in UTF-8 on every system. Windows hands main() its arguments in the ANSI
// code page, where a name like 生产报告.csv arrives garbled or as question marks; the wide
// command line holds it whole. Elsewhere argv is taken as it is.
#pragma once

#include <string>
#include <vector>

class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    int argc() const { return static_cast<int>(m_pointers.size()) - 1; }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers; // ends with a null, as argv does
};
