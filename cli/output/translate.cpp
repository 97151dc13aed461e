// Linux: glibc's gettext, with the catalogue found relative to the program itself (bin/ and
// share/locale/ side by side, in the build tree as in the installed package). Windows: the
// zh_CN catalogue built into the executable, read by MoCatalogue.
#include "cli/output/translate.h"

#include "core/settings/port_failure.h"

#ifdef _WIN32
#include "cli/output/embedded_catalogues.h"
#include "cli/output/mo_catalogue.h"

#include <windows.h>
#else
#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>
#endif

namespace {

constexpr const char* kDomain = "zr4620d-cli";

#ifdef _WIN32
// Whether the user's UI language is Chinese in its simplified script (China, Singapore).
bool simplifiedChinese(LANGID language) {
    const WORD sub = SUBLANGID(language);
    return PRIMARYLANGID(language) == LANG_CHINESE &&
           (sub == SUBLANG_CHINESE_SIMPLIFIED || sub == SUBLANG_CHINESE_SINGAPORE);
}

// The catalogue of the user's language, chosen on first use and kept for the run. A
// function-local static rather than an object passed along: messages are made deep in the
// commands and the line, which on Linux reach libintl's process-wide binding the same way,
// and the bytes it reads are constants of the executable.
const MoCatalogue& catalogue() {
    static const MoCatalogue chosen = simplifiedChinese(GetUserDefaultUILanguage())
                                          ? MoCatalogue(kZhCnCatalogue, kZhCnCatalogueSize)
                                          : MoCatalogue();
    return chosen;
}
#else
// share/locale beside the program's bin/: build/bin finds build/share/locale, /usr/bin
// finds /usr/share/locale. Elsewhere the place the package installs to.
std::filesystem::path localeDirectory() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && exe.is_absolute()) {
        const std::filesystem::path beside = exe.parent_path().parent_path() / "share" / "locale";
        if (std::filesystem::is_directory(beside, error))
            return beside;
    }
#ifdef ZR_INSTALL_LOCALEDIR
    return ZR_INSTALL_LOCALEDIR;
#else
    return {};
#endif
}
#endif

} // namespace

void setUpMessageLanguage() {
#ifndef _WIN32
    // LC_ALL would take LC_NUMERIC too, and results must print "0.2" in every locale.
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    const std::filesystem::path dir = localeDirectory();
    if (!dir.empty())
        bindtextdomain(kDomain, dir.c_str());
    // The program writes UTF-8 whatever the locale's own character set; the C library's
    // reasons (strerror) come out in the same.
    bind_textdomain_codeset(kDomain, "UTF-8");
    bind_textdomain_codeset("libc", "UTF-8");
#endif
}

const char* tr(const char* text) {
#ifdef _WIN32
    if (const std::optional<std::string_view> found = catalogue().find(text))
        return found->data(); // NUL-terminated inside the catalogue
    return text;
#else
    return dgettext(kDomain, text);
#endif
}

std::string tr(const char* text, const std::vector<std::string>& args) {
    return fillTextArguments(tr(text), args);
}

std::string translatePortText(const char* text) {
    return tr(text);
}
