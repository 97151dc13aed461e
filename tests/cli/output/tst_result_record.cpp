// A command's result rendered three ways from one record: the text line, the CSV header and
// row (spreadsheets and Python's csv module read them), and the JSON object.
#include "cli/output/printer.h"
#include "cli/output/result_record.h"

#include <QTest>

#include <cstdio>
#include <optional>

Q_DECLARE_METATYPE(ResultRecord)

class TstResultRecord : public QObject {
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
    void printer_data();
    void printer();
};

namespace {
using F = ResultField;
const std::optional<std::int64_t> kNoWhole;
const std::optional<double> kNoNumber;

// What a Printer wrote to its stdout.
std::string printed(OutputFormat format, const std::vector<ResultRecord>& records) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Printer printer(out, err, format);
    for (const ResultRecord& record : records)
        printer.result(record);
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    const std::size_t got = std::fread(text.data(), 1, text.size(), out);
    text.resize(got);
    std::fclose(out);
    std::fclose(err);
    return text;
}
} // namespace

void TstResultRecord::forms_data() {
    QTest::addColumn<ResultRecord>("record");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("json");

    QTest::newRow("a whole number in its text")
        << ResultRecord{F::whole("address", 5, "address {}")} << "address 5"
        << "address"
        << "5"
        << R"({"address":5})";
    QTest::newRow("a negative whole number")
        << ResultRecord{F::whole("offset", -12, "{} counts")} << "-12 counts"
        << "offset"
        << "-12"
        << R"({"offset":-12})";
    QTest::newRow("a number keeps its decimals in text and CSV, is a number in JSON")
        << ResultRecord{F::number("error_pct", 1.25, 3, "error {} %")} << "error 1.250 %"
        << "error_pct"
        << "1.250"
        << R"({"error_pct":1.25})";
    QTest::newRow("a number's JSON is the number shown, not the one measured")
        << ResultRecord{F::number("expected_tips", 2.0004, 3)} << ""
        << "expected_tips"
        << "2.000"
        << R"({"expected_tips":2.0})";
    QTest::newRow("a number that rounds to zero is 0, not -0")
        << ResultRecord{F::number("error_pct", -0.0001, 3)} << ""
        << "error_pct"
        << "0.000"
        << R"({"error_pct":0.0})";
    QTest::newRow("a text") << ResultRecord{F::words("result", "PASS", "{}")} << "PASS"
                            << "result"
                            << "PASS"
                            << R"({"result":"PASS"})";
    QTest::newRow("a text with a comma is quoted in CSV")
        << ResultRecord{F::words("reason", "no reply, twice", " ({})")} << " (no reply, twice)"
        << "reason"
        << R"("no reply, twice")"
        << R"({"reason":"no reply, twice"})";
    QTest::newRow("a text with a quote has it doubled in CSV, escaped in JSON")
        << ResultRecord{F::words("reason", R"(say "hi")")} << ""
        << "reason"
        << R"("say ""hi""")"
        << R"({"reason":"say \"hi\""})";
    QTest::newRow("a text with a newline is quoted in CSV, escaped in JSON")
        << ResultRecord{F::words("reason", "one\ntwo", "{}")} << "one\ntwo"
        << "reason"
        << "\"one\ntwo\""
        << R"({"reason":"one\ntwo"})";
    QTest::newRow("a text with a leading space is quoted in CSV")
        << ResultRecord{F::words("station", " north")} << ""
        << "station"
        << R"(" north")"
        << R"({"station":" north"})";
    QTest::newRow("an empty text") << ResultRecord{F::words("reason", "", "")} << ""
                                   << "reason"
                                   << ""
                                   << R"({"reason":""})";
    QTest::newRow("braces in a value are not a slot")
        << ResultRecord{F::words("reason", "{}", "({})")} << "({})"
        << "reason"
        << "{}"
        << R"({"reason":"{}"})";
    QTest::newRow("a bool") << ResultRecord{F::flag("cleared", true, "cleared: {}"),
                                            F::flag("moved", false)}
                            << "cleared: true"
                            << "cleared,moved"
                            << "true,false"
                            << R"({"cleared":true,"moved":false})";
    QTest::newRow("a missing value: null in JSON, an empty cell between others")
        << ResultRecord{F::whole("address", 5, "address {}"),
                        F::whole("rain_count", kNoWhole, ", rain count unused"),
                        F::number("rain_mm", kNoNumber, 1), F::whole("reply_ms", 14, ", {} ms")}
        << "address 5, rain count unused, 14 ms"
        << "address,rain_count,rain_mm,reply_ms"
        << "5,,,14"
        << R"({"address":5,"rain_count":null,"rain_mm":null,"reply_ms":14})";
    QTest::newRow("a value that is there through the optional overloads")
        << ResultRecord{F::whole("rain_count", std::optional<std::int64_t>(12), "{}"),
                        F::number("rain_mm", std::optional<double>(12 / 5.0), 1, " = {} mm")}
        << "12 = 2.4 mm"
        << "rain_count,rain_mm"
        << "12,2.4"
        << R"({"rain_count":12,"rain_mm":2.4})";
    QTest::newRow("fields keep their order, not sorted by name")
        << ResultRecord{F::whole("sequence", 3), F::whole("old_address", 1),
                        F::whole("new_address", 2)}
        << ""
        << "sequence,old_address,new_address"
        << "3,1,2"
        << R"({"sequence":3,"old_address":1,"new_address":2})";
    QTest::newRow("a list is in JSON alone")
        << ResultRecord{F::whole("rain_count", 12),
                        F::wholeList("registers", {12, std::nullopt, 3})}
        << ""
        << "rain_count"
        << "12"
        << R"({"rain_count":12,"registers":[12,null,3]})";
    QTest::newRow("a field in one machine form only")
        << ResultRecord{F::whole("address", 5).onlyJson(),
                        F::whole("register_1", 7, "register 1: {}").onlyCsv()}
        << "register 1: 7"
        << "register_1"
        << "7"
        << R"({"address":5})";
}

void TstResultRecord::forms() {
    QFETCH(ResultRecord, record);
    QFETCH(QString, text);
    QFETCH(QString, header);
    QFETCH(QString, row);
    QFETCH(QString, json);
    QCOMPARE(QString::fromStdString(textLine(record)), text);
    QCOMPARE(QString::fromStdString(csvHeader(record)), header);
    QCOMPARE(QString::fromStdString(csvRow(record)), row);
    QCOMPARE(QString::fromStdString(jsonObject(record)), json);
}

void TstResultRecord::printer_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text: a line a record, no header")
        << int(OutputFormat::Text) << "address 5, 9600 baud\naddress 7, 19200 baud\n";
    QTest::newRow("CSV: the header once, before the first row")
        << int(OutputFormat::Csv) << "address,baud\n5,9600\n7,19200\n";
    QTest::newRow("JSON: an object a line")
        << int(OutputFormat::Json)
        << "{\"address\":5,\"baud\":9600}\n{\"address\":7,\"baud\":19200}\n";
}

void TstResultRecord::printer() {
    QFETCH(int, format);
    QFETCH(QString, expected);
    const auto gauge = [](int address, int baud) {
        return ResultRecord{F::whole("address", address, "address {}"),
                            F::whole("baud", baud, ", {} baud")};
    };
    const std::string out =
        printed(static_cast<OutputFormat>(format), {gauge(5, 9600), gauge(7, 19200)});
    QCOMPARE(QString::fromStdString(out), expected);
}

QTEST_GUILESS_MAIN(TstResultRecord)
#include "tst_result_record.moc"
