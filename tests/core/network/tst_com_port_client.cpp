// The RFC 2217 client through a scripted device server: what it opens with, when it sends
// the port's settings, how it reads the server's answers (RFC 2217 sections 1 and 2).
#include "core/network/com_port_client.h"

#include <QtTest>

namespace {

Bytes hex(const char* text) {
    const QByteArray raw = QByteArray::fromHex(text);
    return Bytes(raw.begin(), raw.end());
}

QByteArray hexOf(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()))
        .toHex(' ')
        .toUpper();
}

// 19200 8N1 as RFC 2217 section 2 writes the four commands, in its recommended order.
const char* const k19200Commands = "FFFA2C0100004B00FFF0"
                                   "FFFA2C0208FFF0"
                                   "FFFA2C0301FFF0"
                                   "FFFA2C0401FFF0";
const char* const k19200Answers = "FFFA2C6500004B00FFF0"
                                  "FFFA2C6608FFF0"
                                  "FFFA2C6701FFF0"
                                  "FFFA2C6801FFF0";

} // namespace

class TstComPortClient : public QObject {
    Q_OBJECT
private slots:
    // RFC 2217 section 1: the client offers WILL COM-PORT-OPTION; BINARY is asked both ways
    // so that frame bytes are not read as NVT text.
    void opensWithItsOffers() {
        rfc2217::ComPortClient client;
        QCOMPARE(hexOf(client.takeOutput()), hexOf(hex("FFFB2CFFFB00FFFD00")));
        QCOMPARE(client.agreement(), rfc2217::ComPortClient::Agreement::Pending);
        QVERIFY(!client.binary());
    }

    // Section 2: commands only once DO and WILL are negotiated. Settings asked for before go
    // out with the server's DO, and the answers, cut anywhere, settle them.
    void settingsWaitForTheAgreement() {
        rfc2217::ComPortClient client;
        (void)client.takeOutput();
        const rfc2217::LineSettings asked{};
        client.configure(asked);
        QCOMPARE(hexOf(client.takeOutput()), QByteArray());
        QVERIFY(!client.settled());

        QVERIFY(client.receive(hex("FFFD2CFFFD00FFFB00")).empty());
        QCOMPARE(client.agreement(), rfc2217::ComPortClient::Agreement::Agreed);
        QVERIFY(client.binary());
        QCOMPARE(hexOf(client.takeOutput()), hexOf(hex(k19200Commands)));

        const Bytes answers = hex(k19200Answers);
        const std::size_t half = 13; // inside the second answer
        QVERIFY(client.receive(Bytes(answers.begin(), answers.begin() + half)).empty());
        QVERIFY(!client.settled());
        QVERIFY(client.receive(Bytes(answers.begin() + half, answers.end())).empty());
        QVERIFY(client.settled());
        QVERIFY(client.confirmed(asked));
        QCOMPARE(client.server().baud.value_or(0), 19200u);
    }

    // Section 2: the answer is the value in use, which may not be the one asked for.
    void anotherRateIsNotConfirmed() {
        rfc2217::ComPortClient client;
        (void)client.receive(hex("FFFD2C"));
        (void)client.takeOutput();
        rfc2217::LineSettings asked;
        asked.baud = 14400;
        client.configure(asked);
        QCOMPARE(hexOf(client.takeOutput()).left(29), hexOf(hex("FFFA2C0100003840FFF0")));
        (void)client.receive(hex("FFFA2C6500004B00FFF0FFFA2C6608FFF0FFFA2C6701FFF0FFFA2C6801FFF0"));
        QVERIFY(client.settled());
        QVERIFY(!client.confirmed(asked));
        QCOMPARE(client.server().baud.value_or(0), 19200u);
    }

    // Only four answers, each with exactly the value asked, confirm 19200 8N1: an answer
    // missing, another value in any of the four, or a rate of other than four bytes leaves
    // the settings unconfirmed.
    void answersThatDoNotConfirm_data() {
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("all four as asked") << QByteArray(k19200Answers) << true << true;
        QTest::newRow("three of four: FFFA2C6801FFF0 missing")
            << QByteArray("FFFA2C6500004B00FFF0FFFA2C6608FFF0FFFA2C6701FFF0") << false << false;
        QTest::newRow("parity odd: FFFA2C6702FFF0")
            << QByteArray("FFFA2C6500004B00FFF0FFFA2C6608FFF0FFFA2C6702FFF0FFFA2C6801FFF0") << true
            << false;
        QTest::newRow("7 data bits: FFFA2C6607FFF0")
            << QByteArray("FFFA2C6500004B00FFF0FFFA2C6607FFF0FFFA2C6701FFF0FFFA2C6801FFF0") << true
            << false;
        QTest::newRow("2 stop bits: FFFA2C6802FFF0")
            << QByteArray("FFFA2C6500004B00FFF0FFFA2C6608FFF0FFFA2C6701FFF0FFFA2C6802FFF0") << true
            << false;
        QTest::newRow("a rate of five bytes: FFFA2C650000004B00FFF0")
            << QByteArray("FFFA2C650000004B00FFF0FFFA2C6608FFF0FFFA2C6701FFF0FFFA2C6801FFF0")
            << false << false;
    }
    void answersThatDoNotConfirm() {
        QFETCH(QByteArray, answers);
        QFETCH(bool, settled);
        QFETCH(bool, confirmed);
        rfc2217::ComPortClient client;
        (void)client.receive(hex("FFFD2C"));
        (void)client.takeOutput();
        const rfc2217::LineSettings asked{};
        client.configure(asked);
        QCOMPARE(hexOf(client.takeOutput()), hexOf(hex(k19200Commands)));
        QVERIFY(client.receive(hex(answers.constData())).empty());
        QCOMPARE(client.settled(), settled);
        QCOMPARE(client.confirmed(asked), confirmed);
    }

    // A server that takes the option back (DONT) while settings are awaited answers none
    // of them: the caller is not left waiting.
    void refusalWhileSettingsAreAwaited() {
        rfc2217::ComPortClient client;
        (void)client.receive(hex("FFFD2C"));
        (void)client.takeOutput();
        client.configure({});
        QVERIFY(!client.takeOutput().empty());
        QVERIFY(!client.settled());
        (void)client.receive(hex("FFFE2C"));
        QCOMPARE(client.agreement(), rfc2217::ComPortClient::Agreement::Refused);
        QVERIFY(client.settled());
        QVERIFY(!client.confirmed({}));
    }

    // Section 1: DONT COM-PORT-OPTION refuses the commands; nothing is sent or awaited.
    void refusedOption() {
        rfc2217::ComPortClient client;
        (void)client.takeOutput();
        client.configure({});
        (void)client.receive(hex("FFFE2C"));
        QCOMPARE(client.agreement(), rfc2217::ComPortClient::Agreement::Refused);
        QVERIFY(client.settled());
        client.purge(rfc2217::Purge::Receive);
        client.configure({});
        QCOMPARE(hexOf(client.takeOutput()), QByteArray());
    }

    // The gauge's bytes come through between the server's notices, 255 undoubled; a line
    // state notice (section 4) and an empty SIGNATURE (section 2: a request for ours) are
    // not data.
    void dataAmongNotices() {
        rfc2217::ComPortClient client;
        (void)client.receive(hex("FFFD2C"));
        (void)client.takeOutput();
        const Bytes data =
            client.receive(hex("010302FFFFFFFFFFFA2C6A60FFF0B9F4FFFA2C64FFF0")); // 106, 100
        QCOMPARE(hexOf(data), hexOf(hex("010302FFFFB9F4")));
        QCOMPARE(hexOf(client.takeOutput()), hexOf(hex("FFFA2C007A723436323064FFF0")));
    }

    // What ser2net 4.3.11's telnet(rfc2217) accepter sends first, byte for byte: its offers
    // of suppress-go-ahead (taken), echo (refused: it would send our frames back), BINARY
    // and COM-PORT-OPTION (our own requests, not answered again) and a NOTIFY-MODEMSTATE.
    void answersSer2netsGreeting() {
        rfc2217::ComPortClient client;
        (void)client.takeOutput();
        client.configure({});
        const Bytes data =
            client.receive(hex("FFFB03FFFD03FFFB01FFFE01FFFD00FFFB00FFFD2CFFFA2C6B00FFF0"));
        QVERIFY(data.empty());
        QCOMPARE(client.agreement(), rfc2217::ComPortClient::Agreement::Agreed);
        QVERIFY(client.binary());
        QCOMPARE(hexOf(client.takeOutput()),
                 hexOf(hex((QByteArray("FFFD03FFFB03FFFE01") + k19200Commands).constData())));
    }

    void purgeOnceAgreed() {
        rfc2217::ComPortClient client;
        (void)client.receive(hex("FFFD2C"));
        (void)client.takeOutput();
        client.purge(rfc2217::Purge::Receive);
        QCOMPARE(hexOf(client.takeOutput()), hexOf(hex("FFFA2C0C01FFF0")));
    }

    void encodesData() {
        QCOMPARE(hexOf(rfc2217::ComPortClient::encode(hex("01060A05FFFF"))),
                 hexOf(hex("01060A05FFFFFFFF")));
    }
};

QTEST_GUILESS_MAIN(TstComPortClient)
#include "tst_com_port_client.moc"
