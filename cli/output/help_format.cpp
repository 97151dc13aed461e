#include "cli/output/help_format.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kColumns = 80;
constexpr std::size_t kNameColumn = 28;
// A command's own options sit under it, indented by this much more.
const std::string kCommandOptionIndent = "  ";

// One piece of a line: a word, or a single wide (CJK) character, which may stand at a line's
// end or start without a space beside it, as Chinese text breaks.
struct Piece {
    std::string text;
    std::size_t columns = 0;
    bool spaceBefore = false;
    bool wide = false;
};

// The character at text[i] (UTF-8), and how many bytes it takes; a stray byte is one.
char32_t decode(const std::string& text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (i + length > text.size())
        length = 1;
    if (length == 1)
        return lead;
    char32_t c = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k)
        c = c << 6 | (byte(i + k) & 0x3f);
    return c;
}

// Two terminal columns: CJK ideographs and punctuation, kana, hangul, full-width forms.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) ||
           (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
           (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
           (c >= 0xffe0 && c <= 0xffe6);
}

// Full-width marks that close a phrase stay on the line before; an opening bracket stays
// with what follows.
bool closes(const std::string& text) {
    for (const char* mark : {"，", "。", "；", "：", "、", "）", "！", "？", "”"})
        if (text == mark)
            return true;
    return false;
}
bool opens(const std::string& text) {
    return text == "（" || text == "“";
}

std::vector<Piece> pieces(const std::string& text) {
    std::vector<Piece> out;
    bool space = false;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t c = decode(text, i, length);
        if (c == ' ' || c == '\n' || c == '\t') {
            space = true;
            inWord = false;
        } else if (isWide(c)) {
            out.push_back({text.substr(i, length), 2, space && !out.empty(), true});
            space = false;
            inWord = false;
        } else {
            if (!inWord)
                out.push_back({{}, 0, space && !out.empty(), false});
            out.back().text += text.substr(i, length);
            out.back().columns += 1;
            space = false;
            inWord = true;
        }
        i += length;
    }
    return out;
}

// Words to lines of at most width columns, joined by '\n' (CLI11 indents what follows a
// '\n' to the description column). Chinese breaks between characters, not only at spaces.
std::string wrap(const std::string& text, std::size_t width) {
    // Pieces that must not be parted (a closing mark and what it closes) go as one.
    std::vector<Piece> chunks;
    const Piece* previous = nullptr;
    const std::vector<Piece> all = pieces(text);
    for (const Piece& piece : all) {
        const bool mayBreak =
            !previous || piece.spaceBefore ||
            ((piece.wide || previous->wide) && !closes(piece.text) && !opens(previous->text));
        if (mayBreak) {
            chunks.push_back(piece);
        } else {
            chunks.back().text += piece.text;
            chunks.back().columns += piece.columns;
        }
        previous = &piece;
    }
    std::string out;
    std::string line;
    std::size_t columns = 0;
    for (const Piece& chunk : chunks) {
        const std::size_t gap = chunk.spaceBefore ? 1 : 0;
        if (columns > 0 && columns + gap + chunk.columns > width) {
            out += line + '\n';
            line.clear();
            columns = 0;
        }
        if (columns > 0 && gap) {
            line += ' ';
            ++columns;
        }
        line += chunk.text;
        columns += chunk.columns;
    }
    return out + line;
}

class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() {
        column_width(kNameColumn);
        label("SUBCOMMAND", "COMMAND");
    }

    std::string make_option_desc(const CLI::Option* option) const override {
        return wrap(option->get_description(), kColumns - kNameColumn);
    }

    std::string make_description(const CLI::App* app) const override {
        const std::string text = app->get_description();
        return text.empty() ? std::string() : wrap(text, kColumns) + "\n";
    }

    // "  set-address NEW   move the gauge ...", then the command's own options.
    std::string make_subcommand(const CLI::App* command) const override {
        std::ostringstream out;
        std::string name = command->get_name();
        for (const CLI::Option* p :
             command->get_options([](const CLI::Option* o) { return o->get_positional(); }))
            name += " " + make_option_usage(p);
        CLI::detail::format_help(
            out, name, wrap(command->get_description(), kColumns - kNameColumn), kNameColumn);
        for (const CLI::Option* o : command->get_options([command](const CLI::Option* o) {
                 return o->nonpositional() && o != command->get_help_ptr();
             }))
            CLI::detail::format_help(
                out, kCommandOptionIndent + make_option_name(o, false) + make_option_opts(o),
                make_option_desc(o), kNameColumn);
        return out.str();
    }
};

} // namespace

std::shared_ptr<CLI::Formatter> makeHelpFormatter() {
    return std::make_shared<HelpFormatter>();
}
