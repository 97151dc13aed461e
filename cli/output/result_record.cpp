#include "cli/output/result_record.h"

#include "cli/output/number_text.h"
#include "core/session/exchange_record.h"

namespace {
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

ResultField make(std::string name, ResultField::Value value, std::string text) {
    ResultField field;
    field.name = std::move(name);
    field.value = std::move(value);
    field.text = std::move(text);
    return field;
}

std::string joined(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
        line.append(i ? "," : "").append(csvField(cells[i]));
    return line;
}
} // namespace

ResultField ResultField::whole(std::string name, std::int64_t value, std::string text) {
    return make(std::move(name), value, std::move(text));
}

ResultField ResultField::whole(std::string name, std::optional<std::int64_t> value,
                               std::string text) {
    return value ? whole(std::move(name), *value, std::move(text))
                 : null(std::move(name), std::move(text));
}

ResultField ResultField::number(std::string name, double value, int decimals, std::string text) {
    return make(std::move(name), Decimal{value, decimals}, std::move(text));
}

ResultField ResultField::number(std::string name, std::optional<double> value, int decimals,
                                std::string text) {
    return value ? number(std::move(name), *value, decimals, std::move(text))
                 : null(std::move(name), std::move(text));
}

ResultField ResultField::words(std::string name, std::string value, std::string text) {
    return make(std::move(name), std::move(value), std::move(text));
}

ResultField ResultField::flag(std::string name, bool value, std::string text) {
    return make(std::move(name), value, std::move(text));
}

ResultField ResultField::null(std::string name, std::string text) {
    return make(std::move(name), Null{}, std::move(text));
}

ResultField ResultField::wholeList(std::string name, WholeList values) {
    return make(std::move(name), std::move(values), {}).onlyJson();
}

ResultField ResultField::onlyCsv() const {
    ResultField copy = *this;
    copy.inJson = false;
    return copy;
}

ResultField ResultField::onlyJson() const {
    ResultField copy = *this;
    copy.inCsv = false;
    return copy;
}

std::string plainText(const ResultField::Value& value) {
    return std::visit(
        Overloaded{
            [](ResultField::Null) { return std::string(); },
            [](std::int64_t n) { return std::to_string(n); },
            [](const ResultField::Decimal& d) { return fixed(d.value, d.decimals); },
            [](const std::string& s) { return s; },
            [](bool b) { return std::string(b ? "true" : "false"); },
            [](const ResultField::WholeList& list) {
                std::string text;
                for (std::size_t i = 0; i < list.size(); ++i)
                    text.append(i ? " " : "").append(list[i] ? std::to_string(*list[i]) : "");
                return text;
            },
        },
        value);
}

nlohmann::ordered_json jsonValue(const ResultField::Value& value) {
    using Json = nlohmann::ordered_json;
    return std::visit(
        Overloaded{
            [](ResultField::Null) { return Json(); },
            [](std::int64_t n) { return Json(n); },
            // The number the text shows, not the one measured: 1.250 is 1.25, not 1.2504.
            [](const ResultField::Decimal& d) {
                return Json(std::stod(fixed(d.value, d.decimals)));
            },
            [](const std::string& s) { return Json(s); },
            [](bool b) { return Json(b); },
            [](const ResultField::WholeList& list) {
                Json array = Json::array();
                for (const auto& n : list)
                    array.push_back(n ? Json(*n) : Json());
                return array;
            },
        },
        value);
}

std::string textLine(const ResultRecord& record) {
    std::string line;
    for (const ResultField& field : record) {
        const std::size_t slot = field.text.find("{}");
        if (slot == std::string::npos)
            line += field.text;
        else
            line.append(field.text, 0, slot)
                .append(plainText(field.value))
                .append(field.text, slot + 2);
    }
    return line;
}

std::string csvHeader(const ResultRecord& record) {
    std::vector<std::string> names;
    for (const ResultField& field : record)
        if (field.inCsv)
            names.push_back(field.name);
    return joined(names);
}

std::string csvRow(const ResultRecord& record) {
    std::vector<std::string> cells;
    for (const ResultField& field : record)
        if (field.inCsv)
            cells.push_back(plainText(field.value));
    return joined(cells);
}

std::string jsonObject(const ResultRecord& record) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const ResultField& field : record)
        if (field.inJson)
            object[field.name] = jsonValue(field.value);
    return object.dump();
}
