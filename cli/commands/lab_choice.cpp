#include "cli/commands/lab_choice.h"

#include "cli/line/line_choice.h"
#include "cli/output/translate.h"
#include "core/files/file_name.h"

#include <filesystem>

bool loadLab(const std::string& given, std::optional<LabProfile>& lab, Printer& out) {
    std::string path = given;
    if (path.empty()) {
        std::string problem;
        const std::filesystem::path dir = currentSettingsDir(problem);
        std::error_code error;
        if (dir.empty() || !std::filesystem::exists(dir / "lab.json", error))
            return true;
        path = utf8FromPath(dir / "lab.json");
    }
    auto read = readLabProfile(path);
    if (const auto* refusal = std::get_if<std::string>(&read)) {
        out.note(tr("--lab %1: %2", {path, *refusal}));
        return false;
    }
    lab = std::get<LabProfile>(std::move(read));
    const std::filesystem::path dir = pathFromUtf8(lab->registerDir);
    if (!dir.is_absolute())
        lab->registerDir =
            utf8FromPath((pathFromUtf8(path).parent_path() / dir).lexically_normal());
    // Found now rather than after the pours: a register that cannot be one.
    std::error_code error;
    const auto status = std::filesystem::status(pathFromUtf8(lab->registerDir), error);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        out.note(tr("--lab %1: %2", {path, "register.dir: " + lab->registerDir + " is no folder"}));
        return false;
    }
    return true;
}
