#include "cli/output/help_format.h"

#include <sstream>

namespace {

constexpr std::size_t kColumns = 80;
constexpr std::size_t kNameColumn = 28;
// A command's own options sit under it, indented by this much more.
const std::string kCommandOptionIndent = "  ";

// Words to lines of at most width characters, joined by '\n' (CLI11 indents what follows a
// '\n' to the description column).
std::string wrap(const std::string& text, std::size_t width) {
    std::istringstream words(text);
    std::string out;
    std::string line;
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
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
