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
}

QTEST_APPLESS_MAIN(TstMqttTarget)
#include "tst_mqtt_target.moc"
