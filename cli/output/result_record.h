// One result of a command as zr4620d-cli hands it on: named fields in order, each with a
// typed value and its part of the text line. The printer renders the one record three ways:
// the text line, a CSV row under a header of the field names, and a JSON object with the
// numbers as numbers. A command states its result once and the three forms cannot drift.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct ResultField {
    // No value: null in JSON, an empty CSV cell.
    struct Null {};
    // A measured number, shown with exactly this many decimals; JSON carries the number the
    // text shows, so that the three forms agree.
    struct Decimal {
        double value = 0;
        int decimals = 0;
    };
    // Whole numbers, null where one has none: a JSON array (there is no CSV cell for it).
    using WholeList = std::vector<std::optional<std::int64_t>>;
    using Value = std::variant<Null, std::int64_t, Decimal, std::string, bool, WholeList>;

    std::string name;
    Value value;
    // This field's part of the text line, in which the first "{}" stands for the value as
    // the CSV cell shows it; empty when the text line leaves the field out.
    std::string text;
    bool inCsv = true;
    bool inJson = true;

    [[nodiscard]] static ResultField whole(std::string name, std::int64_t value,
                                           std::string text = {});
    // Null when value is empty.
    [[nodiscard]] static ResultField whole(std::string name, std::optional<std::int64_t> value,
                                           std::string text = {});
    [[nodiscard]] static ResultField number(std::string name, double value, int decimals,
                                            std::string text = {});
    // Null when value is empty.
    [[nodiscard]] static ResultField number(std::string name, std::optional<double> value,
                                            int decimals, std::string text = {});
    [[nodiscard]] static ResultField words(std::string name, std::string value,
                                           std::string text = {});
    [[nodiscard]] static ResultField flag(std::string name, bool value, std::string text = {});
    [[nodiscard]] static ResultField null(std::string name, std::string text = {});
    [[nodiscard]] static ResultField wholeList(std::string name, WholeList values);

    // Copies that only one of the two machine forms carries.
    [[nodiscard]] ResultField onlyCsv() const;
    [[nodiscard]] ResultField onlyJson() const;
};

using ResultRecord = std::vector<ResultField>;

// The value as a CSV cell holds it, before quoting: "" for null, "true"/"false", a Decimal
// with its decimals (0, never -0.000).
[[nodiscard]] std::string plainText(const ResultField::Value& value);
// The value as JSON: integers and decimals as numbers, text as strings.
[[nodiscard]] nlohmann::ordered_json jsonValue(const ResultField::Value& value);

// The three forms, without a line break.
[[nodiscard]] std::string textLine(const ResultRecord& record);
[[nodiscard]] std::string csvHeader(const ResultRecord& record);
[[nodiscard]] std::string csvRow(const ResultRecord& record);
[[nodiscard]] std::string jsonObject(const ResultRecord& record);
