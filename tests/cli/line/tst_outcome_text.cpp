// An outcome's words: the English that records and batch rows carry, pinned byte for byte,
// and the same texts through a translation, which must get each whole phrase (the reply
// problem's name too) before its pieces are filled in.
#include "cli/line/outcome.h"

#include <QtTest>

#include <string>

namespace {

// Marks what it was given, so that a phrase that bypassed it, or one translated after its
// pieces went in, shows.
std::string bracketed(const char* text) {
    return "<" + std::string(text) + ">";
}

Outcome outcomeOf(Outcome::Result result) {
    Outcome o;
    o.result = result;
    return o;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TstOutcomeText : public QObject {
    Q_OBJECT

private slots:
    void words_data() {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("translated");

        Outcome reply = outcomeOf(Outcome::Result::Reply);
        reply.block = {0x01, 0x03, 0x02, 0x00, 0x0C};
        QTest::newRow("a valid reply names its bytes") << reply << "valid reply 01 03 02 00 0C"
                                                       << "<valid reply 01 03 02 00 0C>";
        QTest::newRow("no reply") << outcomeOf(Outcome::Result::NoReply) << "no reply"
                                  << "<no reply>";
        QTest::newRow("interrupted") << outcomeOf(Outcome::Result::Interrupted) << "interrupted"
                                     << "<interrupted>";
        QTest::newRow("a failed line without more known")
            << outcomeOf(Outcome::Result::LineFailed) << "the line failed (device gone?)"
            << "<the line failed (device gone?)>";
        Outcome held = outcomeOf(Outcome::Result::LineFailed);
        held.writeTimedOutMs = 250;
        QTest::newRow("a write the line did not take, with its wait")
            << held
            << "the line did not take the request within 250 ms (a device that does not read, "
               "or flow control holding it)"
            << "<the line did not take the request within 250 ms (a device that does not read, "
               "or flow control holding it)>";
        Outcome named = outcomeOf(Outcome::Result::Exception);
        named.reading.exception = 2;
        QTest::newRow("an exception with a name") << named << "exception 2 (illegal data address)"
                                                  << "<exception 2 (illegal data address)>";
        Outcome unnamed = outcomeOf(Outcome::Result::Exception);
        unnamed.reading.exception = 11;
        QTest::newRow("an exception without a name says its number once")
            << unnamed << "exception 11"
            << "<exception 11>";
        Outcome garbled = outcomeOf(Outcome::Result::Invalid);
        garbled.check.problem = ReplyProblem::Short;
        garbled.block = {0xFF, 0x01};
        QTest::newRow("a short block is garbled")
            << garbled << "garbled reply FF 01 (no valid frame)"
            << "<garbled reply FF 01 (no valid frame)>";
        Outcome crc = outcomeOf(Outcome::Result::Invalid);
        crc.check.problem = ReplyProblem::BadCrc;
        crc.block = {0x01, 0x03, 0x02, 0x00, 0x0C, 0x00, 0x00};
        QTest::newRow("an invalid reply translates its problem's name too")
            << crc << "invalid reply 01 03 02 00 0C 00 00 (bad CRC)"
            << "<invalid reply 01 03 02 00 0C 00 00 (<bad CRC>)>";
    }
    void words() {
        QFETCH(Outcome, outcome);
        QFETCH(QString, english);
        QFETCH(QString, translated);
        QCOMPARE(QString::fromStdString(describeOutcome(outcome)), english);
        QCOMPARE(QString::fromStdString(describeOutcome(outcome, bracketed)), translated);
    }
};

QTEST_APPLESS_MAIN(TstOutcomeText)
#include "tst_outcome_text.moc"
