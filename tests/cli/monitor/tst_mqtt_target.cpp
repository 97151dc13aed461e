// The monitor's broker addresses: what is taken, what is refused and why, and the topics.
#include "cli/monitor/mqtt_target.h"

#include <QTest>

class TstMqttTarget : public QObject {
    Q_OBJECT

private slots:
    void taken_data();
    void taken();
    void refused_data();
    void refused();
    void topics();
    void useRefused_data();
    void useRefused();
    void useTaken_data();
    void useTaken();
};

void TstMqttTarget::taken_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("mqtt://broker/rain") << "mqtt://broker/rain" << false << ""
                                        << "broker" << 1883 << "rain";
    QTest::newRow("mqtts default port 8883") << "mqtts://broker.lan/rain" << true << ""
                                             << "broker.lan" << 8883 << "rain";
    QTest::newRow("user and port") << "mqtt://ops@127.0.0.1:1884/a/b" << false << "ops"
                                   << "127.0.0.1" << 1884 << "a/b";
    QTest::newRow("IPv6 with port") << "mqtt://[::1]:2000/x" << false << ""
                                    << "::1" << 2000 << "x";
    QTest::newRow("trailing slash dropped") << "mqtt://h/rain/" << false << ""
                                            << "h" << 1883 << "rain";
}

void TstMqttTarget::taken() {
    QFETCH(QString, url);
    const auto parsed = parseMqttTarget(url.toStdString());
    QVERIFY2(std::holds_alternative<MqttTarget>(parsed), std::holds_alternative<std::string>(parsed)
                                                             ? std::get<std::string>(parsed).c_str()
                                                             : "");
    const MqttTarget& t = std::get<MqttTarget>(parsed);
    QTEST(t.tls, "tls");
    QTEST(QString::fromStdString(t.user), "user");
    QTEST(QString::fromStdString(t.host), "host");
    QTEST(t.port, "port");
    QTEST(QString::fromStdString(t.prefix), "prefix");
}

void TstMqttTarget::refused_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason"); // a part of the message
    QTest::newRow("password in the address") << "mqtt://ops:secret@h/rain"
                                             << "no password";
    QTest::newRow("other scheme") << "tcp://h/rain"
                                  << "mqtt://";
    QTest::newRow("no prefix") << "mqtt://h"
                               << "no topic prefix";
    QTest::newRow("empty prefix") << "mqtt://h/"
                                  << "no topic prefix";
    QTest::newRow("wildcard +") << "mqtt://h/rain/+"
                                << "'+'";
    QTest::newRow("wildcard #") << "mqtt://h/#"
                                << "'#'";
    QTest::newRow("empty level") << "mqtt://h/a//b"
                                 << "empty topic level";
    QTest::newRow("port 0") << "mqtt://h:0/rain"
                            << "1 to 65535";
    QTest::newRow("port 65536") << "mqtt://h:65536/rain"
                                << "1 to 65535";
    QTest::newRow("port not a number") << "mqtt://h:80x/rain"
                                       << "1 to 65535";
    QTest::newRow("colon, no port") << "mqtt://h:/rain"
                                    << "no port";
    QTest::newRow("no host") << "mqtt://:1883/rain"
                             << "no host";
    QTest::newRow("empty user") << "mqtt://@h/rain"
                                << "empty user";
    QTest::newRow("unclosed IPv6") << "mqtt://[::1/rain"
                                   << "']'";
}

void TstMqttTarget::refused() {
    QFETCH(QString, url);
    QFETCH(QString, reason);
    const auto parsed = parseMqttTarget(url.toStdString());
    QVERIFY(std::holds_alternative<std::string>(parsed));
    const QString message = QString::fromStdString(std::get<std::string>(parsed));
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The password is never repeated back.
    QVERIFY(!message.contains("secret"));
}

void TstMqttTarget::topics() {
    const auto t = std::get<MqttTarget>(parseMqttTarget("mqtt://h/rain/town"));
    QCOMPARE(QString::fromStdString(t.readingTopic("north", 7)), "rain/town/north/7/reading");
    QCOMPARE(QString::fromStdString(t.statusTopic("north")), "rain/town/north/status");
    QVERIFY(topicLevelProblem("north").empty());
    QVERIFY(!topicLevelProblem("a/b").empty());
    QVERIFY(!topicLevelProblem("").empty());
    // The prefix is a topic's too: ISO-8859-1 "régen" is refused where it is given.
    const auto latin1 = parseMqttTarget("mqtt://h/r\xe9gen");
    QVERIFY(std::holds_alternative<std::string>(latin1));
    QVERIFY2(std::get<std::string>(latin1).find("not UTF-8 at byte 2") != std::string::npos,
             std::get<std::string>(latin1).c_str());
}

Q_DECLARE_METATYPE(MqttExtras)

void TstMqttTarget::useRefused_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("station");
    QTest::addColumn<MqttExtras>("extras");
    QTest::addColumn<QString>("reason"); // a part of the line
    const MqttExtras none;
    // rain/ + station + /247/reading: 65,535 bytes at most.
    const QByteArray longest(65535 - 17, 'x');
    QTest::newRow("station ISO-8859-1 \\xe9")
        << QByteArray("mqtt://h/rain") << QByteArray("r\xe9gen") << none
        << "--station: not UTF-8 at byte 2";
    QTest::newRow("station cut UTF-8 \\xe9\\x9b")
        << QByteArray("mqtt://h/rain") << QByteArray("\xe9\x9b") << none << "not UTF-8 at byte 1";
    QTest::newRow("station overlong / \\xc0\\xaf")
        << QByteArray("mqtt://h/rain") << QByteArray("a\xc0\xaf") << none << "not UTF-8 at byte 2";
    QTest::newRow("station surrogate \\xed\\xa0\\x80")
        << QByteArray("mqtt://h/rain") << QByteArray("\xed\xa0\x80") << none << "not UTF-8";
    QTest::newRow("station with a tab") << QByteArray("mqtt://h/rain") << QByteArray("a\tb") << none
                                        << "control character at byte 2";
    QTest::newRow("station with U+0085")
        << QByteArray("mqtt://h/rain") << QByteArray("a\xc2\x85") << none << "control character";
    QTest::newRow("station with U+FFFF")
        << QByteArray("mqtt://h/rain") << QByteArray("\xef\xbf\xbf") << none << "non-character";
    QTest::newRow("station with a slash")
        << QByteArray("mqtt://h/rain") << QByteArray("a/b") << none << "it is a topic level";
    QTest::newRow("station one byte too long")
        << QByteArray("mqtt://h/rain") << longest + 'x' << none << "topics of up to 65536 bytes";
    QTest::newRow("65,524-byte station") << QByteArray("mqtt://h/rain") << QByteArray(65524, 's')
                                         << none << "MQTT carries at most 65535";
    QTest::newRow("a longer prefix leaves less room")
        << QByteArray("mqtt://h/rain/town") << longest << none << "65540 bytes";
    MqttExtras environment;
    environment.passwordFromEnvironment = true;
    QTest::newRow("ZR4620D_MQTT_PASSWORD without a user")
        << QByteArray("mqtt://h/rain") << QByteArray("north") << environment
        << "ZR4620D_MQTT_PASSWORD is set, but the --mqtt address names no user";
    MqttExtras file;
    file.passwordFromFile = true;
    QTest::newRow("--mqtt-password-file without a user")
        << QByteArray("mqtt://h/rain") << QByteArray("north") << file
        << "--mqtt-password-file: the address names no user";
    MqttExtras authority;
    authority.caFile = true;
    QTest::newRow("--mqtt-cafile with mqtt://")
        << QByteArray("mqtt://h/rain") << QByteArray("north") << authority
        << "--mqtt-cafile: only an mqtts:// address";
}

void TstMqttTarget::useRefused() {
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, station);
    QFETCH(MqttExtras, extras);
    QFETCH(QString, reason);
    const auto target = std::get<MqttTarget>(parseMqttTarget(url.toStdString()));
    const std::string problem = mqttUseProblem(target, station.toStdString(), extras);
    QVERIFY2(QString::fromStdString(problem).contains(reason), problem.c_str());
    // A name too long to read is not repeated back.
    QVERIFY(problem.size() < 300);
}

void TstMqttTarget::useTaken_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("station");
    QTest::addColumn<MqttExtras>("extras");
    MqttExtras all;
    all.passwordFromEnvironment = all.passwordFromFile = all.caFile = true;
    QTest::newRow("plain name") << QByteArray("mqtt://h/rain") << QByteArray("north")
                                << MqttExtras{};
    QTest::newRow("Chinese name with a space")
        << QByteArray("mqtt://h/rain") << QByteArray("北山 站") << MqttExtras{};
    QTest::newRow("four-byte UTF-8 \\xf0\\x9f\\x8c\\xa7")
        << QByteArray("mqtt://h/rain") << QByteArray("\xf0\x9f\x8c\xa7") << MqttExtras{};
    QTest::newRow("topics of exactly 65,535 bytes")
        << QByteArray("mqtt://h/rain") << QByteArray(65535 - 17, 'x') << MqttExtras{};
    QTest::newRow("user, password and authority over TLS")
        << QByteArray("mqtts://ops@h/rain") << QByteArray("north") << all;
}

void TstMqttTarget::useTaken() {
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, station);
    QFETCH(MqttExtras, extras);
    const auto target = std::get<MqttTarget>(parseMqttTarget(url.toStdString()));
    const std::string problem = mqttUseProblem(target, station.toStdString(), extras);
    QVERIFY2(problem.empty(), problem.c_str());
}

QTEST_APPLESS_MAIN(TstMqttTarget)
#include "tst_mqtt_target.moc"
