// Network line addresses as operators write them on --port and --map.
#include "core/network/line_address.h"

#include <QtTest>

// Needed for the optional to serve as a column type and be fetched again by QFETCH.
Q_DECLARE_METATYPE(std::optional<LineAddress>)

namespace {
using Scheme = LineAddress::Scheme;
// Returns the optional rather than the bare address because QtTest requires a row's value to have
// exactly the type its column was declared with.
std::optional<LineAddress> address(Scheme scheme, const char* host, std::uint16_t port) {
    return LineAddress{scheme, host, port};
}
} // namespace

class TstLineAddress : public QObject {
    Q_OBJECT
private slots:
    // Rows that parse leave the problem empty; refused rows pair an empty optional with a fragment
    // of the expected message, so the wording around that fragment may change freely.
    void parses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<LineAddress>>("expected");
        QTest::addColumn<QString>("problem"); // a part of the refusal, where there is one
        QTest::newRow("tcp://127.0.0.1:4001")
            << "tcp://127.0.0.1:4001" << address(Scheme::Raw, "127.0.0.1", 4001) << "";
        QTest::newRow("rfc2217://ser2net.local:2217")
            << "rfc2217://ser2net.local:2217" << address(Scheme::Rfc2217, "ser2net.local", 2217)
            << "";
        // The scheme is matched without regard to case.
        QTest::newRow("TCP:// upper case") << "TCP://box:1" << address(Scheme::Raw, "box", 1) << "";
        // The brackets only separate the address from the port; the stored host is ::1 without
        // them.
        QTest::newRow("rfc2217://[::1]:2000")
            << "rfc2217://[::1]:2000" << address(Scheme::Rfc2217, "::1", 2000) << "";
        QTest::newRow("port 65535") << "tcp://h:65535" << address(Scheme::Raw, "h", 65535) << "";
        QTest::newRow("no port") << "tcp://host" << std::optional<LineAddress>{} << "no port";
        QTest::newRow("empty port") << "tcp://host:" << std::optional<LineAddress>{} << "no port";
        QTest::newRow("no host") << "tcp://:4001" << std::optional<LineAddress>{} << "no host";
        QTest::newRow("port 0") << "tcp://h:0" << std::optional<LineAddress>{} << "1 to 65535";
        QTest::newRow("port 65536")
            << "tcp://h:65536" << std::optional<LineAddress>{} << "1 to 65535";
        // Everything after the colon must be the number; a valid 4001 at the start is not enough.
        QTest::newRow("port with text after")
            << "tcp://h:4001/x" << std::optional<LineAddress>{} << "1 to 65535";
        // A sign is refused even though 80 itself is in range, so a number parser that accepts a
        // leading plus is not enough here.
        QTest::newRow("signed port") << "tcp://h:+80" << std::optional<LineAddress>{} << "1 to 65535";
        // Twenty digits exceed even a 64-bit integer; the value must be refused as out of range,
        // not wrapped into a port.
        QTest::newRow("huge port")
            << "tcp://h:99999999999999999999" << std::optional<LineAddress>{} << "1 to 65535";
        // Without brackets, the colons of the address cannot be told from the one before the port.
        QTest::newRow("bare IPv6")
            << "tcp://::1:4001" << std::optional<LineAddress>{} << "in brackets";
        QTest::newRow("IPv6 unclosed")
            << "tcp://[::1:4001" << std::optional<LineAddress>{} << "closing ]";
        QTest::newRow("IPv6 no port")
            << "rfc2217://[::1]" << std::optional<LineAddress>{} << "no port";
        QTest::newRow("name in brackets")
            << "tcp://[host]:1" << std::optional<LineAddress>{} << "IPv6";
        QTest::newRow("blank in host")
            << "tcp://my host:1" << std::optional<LineAddress>{} << "not a host";
        QTest::newRow("shell text in host")
            << "tcp://h;rm -rf:1" << std::optional<LineAddress>{} << "not a host";
        QTest::newRow("other scheme")
            << "udp://h:1" << std::optional<LineAddress>{} << "tcp://HOST:PORT";
        QTest::newRow("device path")
            << "/dev/ttyUSB0" << std::optional<LineAddress>{} << "tcp://HOST:PORT";
    }
    // Runs the parser and the explanation on the same text, since the two must agree: an address
    // that parses has an empty problem, and a refused one has a reason.
    void parses() {
        QFETCH(QString, text);
        QFETCH(std::optional<LineAddress>, expected);
        QFETCH(QString, problem);
        const std::string t = text.toStdString();
        QCOMPARE(parseLineAddress(t), expected);
        const std::string why = lineAddressProblem(t);
        if (expected) {
            QCOMPARE(why, std::string{});
            // Written back, it reads the same.
            QCOMPARE(parseLineAddress(lineAddressText(*expected)), expected);
        } else {
            QVERIFY2(QString::fromStdString(why).contains(problem), why.c_str());
            // The message opens with the text exactly as given, so an operator with several lines
            // can see which one was refused.
            QVERIFY2(QString::fromStdString(why).startsWith(text), why.c_str());
        }
    }

    // serverText leaves out the scheme while lineAddressText keeps it; both put the brackets back
    // around an IPv6 host, without which the port could not be told apart.
    void namesTheServer() {
        QCOMPARE(serverText({Scheme::Raw, "127.0.0.1", 4001}), std::string("127.0.0.1:4001"));
        QCOMPARE(serverText({Scheme::Rfc2217, "::1", 2000}), std::string("[::1]:2000"));
        QCOMPARE(lineAddressText({Scheme::Rfc2217, "::1", 2000}), std::string("rfc2217://[::1]:2000"));
        // Only the form is judged here: this text has no port, which parsing requires, yet it
        // still counts as a line address.
        QVERIFY(looksLikeLineAddress("RFC2217://x"));
        QVERIFY(!looksLikeLineAddress("COM5"));
    }
};

// No application object is created, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TstLineAddress)
#include "tst_line_address.moc"
