// The monitor's MQTT link against a real Mosquitto broker on the loopback: acknowledged QoS 1
// messages, the retained status with its last will, a broker that goes and comes back, a wrong
// password, and TLS with a certificate made here by openssl.
#include "cli/monitor/mqtt_publisher.h"
#include "tests/support/mqtt_broker.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class TstMqttPublisher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void messagesAreAcknowledgedAndDelivered();
    void statusIsRetainedOnlineThenOffline();
    void brokerGoneAndBack();
    void wrongPasswordIsReported();
    void tlsWithTheTestsOwnAuthority();

private:
    static MqttPublisher::Settings settingsFor(quint16 port, const QString& url = {});
};

namespace {

constexpr int kWaitMs = 10000;

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

void TstMqttPublisher::initTestCase() {
    if (mosquittoProgram().isEmpty() || QStandardPaths::findExecutable("mosquitto_sub").isEmpty())
        QSKIP("needs Debian's mosquitto and mosquitto-clients (scripts/setup.sh installs them)");
}

MqttPublisher::Settings TstMqttPublisher::settingsFor(quint16 port, const QString& url) {
    const QString address =
        url.isEmpty() ? QStringLiteral("mqtt://127.0.0.1:%1/rain").arg(port) : url;
    MqttPublisher::Settings s;
    s.target = std::get<MqttTarget>(parseMqttTarget(address.toStdString()));
    s.station = "north";
    return s;
}

void TstMqttPublisher::messagesAreAcknowledgedAndDelivered() {
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), "rain/north/+/reading", 3));

    MqttPublisher publisher(settingsFor(broker.port()));
    std::string error;
    QVERIFY2(publisher.start(error), error.c_str());
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), kWaitMs);
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        const auto id =
            publisher.publish("rain/north/5/reading", "{\"seq\":" + std::to_string(i) + "}");
        QVERIFY(id);
        ids.push_back(*id);
    }
    std::vector<int> acknowledged;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int id : publisher.takeAcknowledged())
                acknowledged.push_back(id);
            return std::all_of(ids.begin(), ids.end(), [&](int id) {
                return std::find(acknowledged.begin(), acknowledged.end(), id) !=
                       acknowledged.end();
            });
        }(),
        kWaitMs);
    QCOMPARE(sub.messages(),
             QStringList({"rain/north/5/reading {\"seq\":0}", "rain/north/5/reading {\"seq\":1}",
                          "rain/north/5/reading {\"seq\":2}"}));
}

void TstMqttPublisher::statusIsRetainedOnlineThenOffline() {
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttPublisher publisher(settingsFor(broker.port()));
    std::string error;
    QVERIFY(publisher.start(error));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), kWaitMs);
    {
        // Retained: a subscriber that comes later still reads it.
        MqttSubscriber late;
        QVERIFY(late.start(broker.port(), "rain/north/status", 1));
        QCOMPARE(late.messages(), QStringList{"rain/north/status online"});
    }
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port(), "rain/north/status", 2));
    publisher.stop(std::chrono::milliseconds(kWaitMs));
    QCOMPARE(sub.messages(),
             QStringList({"rain/north/status online", "rain/north/status offline"}));
}

void TstMqttPublisher::brokerGoneAndBack() {
    MqttBroker broker;
    QVERIFY(broker.start());
    const quint16 port = broker.port();
    MqttPublisher publisher(settingsFor(port));
    std::string error;
    QVERIFY(publisher.start(error));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), kWaitMs);

    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.connected(), kWaitMs);
    QVERIFY(publisher.takeConnectionLost());
    QVERIFY(!publisher.publish("rain/north/5/reading", "kept by the caller"));
    QVERIFY(publisher.takeProblem().has_value());

    MqttBroker again;
    QVERIFY(again.start({}, port));
    MqttSubscriber sub;
    QVERIFY(sub.start(port, "rain/north/5/reading", 1));
    // The back-off starts at 1 s and doubles: well within the wait.
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), 3 * kWaitMs);
    QVERIFY(publisher.publish("rain/north/5/reading", "after"));
    QCOMPARE(sub.messages(), QStringList{"rain/north/5/reading after"});
}

void TstMqttPublisher::wrongPasswordIsReported() {
    MqttBroker broker;
    const QString passwords = broker.dir() + "/passwords";
    QVERIFY(run("mosquitto_passwd", {"-c", "-b", passwords, "ops", "right"}));
    QVERIFY(broker.start({"allow_anonymous false", "password_file " + passwords}));

    auto settings =
        settingsFor(0, QStringLiteral("mqtt://ops@127.0.0.1:%1/rain").arg(broker.port()));
    settings.password = "wrong";
    MqttPublisher refused(settings);
    std::string error;
    QVERIFY(refused.start(error));
    std::optional<std::string> problem;
    // takeProblem() empties what it gives: keep the first one (QTRY evaluates once more).
    const auto reported = [&] {
        if (!problem)
            problem = refused.takeProblem();
        return problem.has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(reported(), kWaitMs);
    QVERIFY2(QString::fromStdString(*problem).contains("not authorised"), problem->c_str());
    QVERIFY(!refused.connected());

    settings.password = "right";
    MqttPublisher taken(settings);
    QVERIFY(taken.start(error));
    QTRY_VERIFY_WITH_TIMEOUT(taken.connected(), kWaitMs);
}

void TstMqttPublisher::tlsWithTheTestsOwnAuthority() {
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        QSKIP("needs openssl to make the certificates");
    MqttBroker broker;
    const QString d = broker.dir();
    QVERIFY(
        run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=test authority", "-keyout", d + "/ca.key", "-out", d + "/ca.crt"}));
    QVERIFY(run("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                            "-keyout", d + "/server.key", "-out", d + "/server.csr"}));
    QFile ext(d + "/san.ext");
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    QVERIFY(run("openssl", {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt",
                            "-CAkey", d + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                            d + "/san.ext", "-out", d + "/server.crt"}));
    QVERIFY(broker.start({"cafile " + d + "/ca.crt", "certfile " + d + "/server.crt",
                          "keyfile " + d + "/server.key"}));

    auto settings = settingsFor(0, QStringLiteral("mqtts://127.0.0.1:%1/rain").arg(broker.port()));
    settings.caFile = (d + "/ca.crt").toStdString();
    MqttPublisher trusted(settings);
    std::string error;
    QVERIFY2(trusted.start(error), error.c_str());
    QTRY_VERIFY_WITH_TIMEOUT(trusted.connected(), kWaitMs);

    // The system's authorities do not know the test's own: no connection.
    settings.caFile.clear();
    MqttPublisher untrusted(settings);
    QVERIFY(untrusted.start(error));
    QTest::qWait(1500);
    QVERIFY(!untrusted.connected());
}

QTEST_GUILESS_MAIN(TstMqttPublisher)
#include "tst_mqtt_publisher.moc"
