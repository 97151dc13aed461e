// The monitor's MQTT link against a real Mosquitto broker on the loopback: acknowledged QoS 1
// messages, the retained status with its last will, a broker that goes and comes back, one that
// comes only after the publisher, a wrong password, TLS with a certificate made here by openssl,
// and every failure said with its reason, tried again, and not said over and over.
#include "cli/monitor/mqtt_publisher.h"
#include "tests/support/mqtt_broker.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

class TstMqttPublisher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void messagesAreAcknowledgedAndDelivered();
    void statusIsRetainedOnlineThenOffline();
    void brokerGoneAndBack();
    void wrongPasswordIsReported();
    void tlsWithTheTestsOwnAuthority();
    void brokerThatComesLaterIsReached();
    void failureIsSaidWithItsReasonAndTriedAgain_data();
    void failureIsSaidWithItsReasonAndTriedAgain();
    void flappingBrokerIsSaidOncePerReason_data();
    void flappingBrokerIsSaidOncePerReason();
    void brokerAwayLeavesTheThreadAsleep();
    void acknowledgementComesFromTheBrokerOnly();
    void lastWillIsRetainedOffline();
    void retriesDoubleTheirWait();
    void unusableAuthorityFileIsRefusedAtStart_data();
    void unusableAuthorityFileIsRefusedAtStart();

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

// The notes taken so far, kept: takeProblem() gives each once.
struct Notes {
    MqttPublisher& publisher;
    QStringList all;
    const QStringList& take() {
        while (const auto note = publisher.takeProblem())
            all << QString::fromStdString(*note);
        return all;
    }
    int count(const QString& part) { return int(take().filter(part).size()); }
};

// A certificate authority, and a broker certificate for 127.0.0.1 signed by it, in dir.
bool makeCertificates(const QString& d) {
    if (!run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                         "/CN=test authority", "-keyout", d + "/ca.key", "-out", d + "/ca.crt"}))
        return false;
    if (!run("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                         "-keyout", d + "/server.key", "-out", d + "/server.csr"}))
        return false;
    QFile ext(d + "/san.ext");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    return run("openssl", {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey",
                           d + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                           d + "/san.ext", "-out", d + "/server.crt"});
}

QStringList tlsListener(const QString& d) {
    return {"cafile " + d + "/ca.crt", "certfile " + d + "/server.crt",
            "keyfile " + d + "/server.key"};
}

// Context switches of this process's threads so far (Linux): each is a wake-up.
qint64 contextSwitches() {
    qint64 total = 0;
    for (const QString& task :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f("/proc/self/task/" + task + "/status");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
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
    // A clean DISCONNECT: the broker drops the last will instead of publishing it as well.
    // The publisher is the client with its keep-alive of 30 s (the subscribers use 60).
    const auto cleanlyGone = [&] {
        const QString log = broker.log();
        const auto client =
            QRegularExpression(QStringLiteral(" as (\\S+) \\([^)]*k30\\)")).match(log);
        return client.hasMatch() &&
               log.contains(QStringLiteral("Client %1 disconnected.\n").arg(client.captured(1)));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(cleanlyGone(), qPrintable(broker.log()), kWaitMs);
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
    QVERIFY(makeCertificates(d));
    QVERIFY(broker.start(tlsListener(d)));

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

void TstMqttPublisher::brokerThatComesLaterIsReached() {
    // A boot where the monitor is up before the broker.
    const quint16 port = freeTcpPort();
    MqttPublisher publisher(settingsFor(port));
    std::string error;
    QVERIFY2(publisher.start(error), error.c_str());
    Notes notes{publisher, {}};
    QTRY_VERIFY_WITH_TIMEOUT(notes.count("refused") == 1, kWaitMs);
    // Messages wait in the caller meanwhile.
    QVERIFY(!publisher.publish("rain/north/5/reading", "kept by the caller"));
    QTest::qWait(2500); // a few more refused attempts: still said once

    MqttBroker broker;
    QVERIFY(broker.start({}, port));
    MqttSubscriber sub;
    QVERIFY(sub.start(port, "rain/north/5/reading", 1));
    QElapsedTimer sinceUp;
    sinceUp.start();
    // With a message waiting the back-off stays at most 8 s.
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), 3 * kWaitMs);
    QVERIFY2(sinceUp.elapsed() < 8000 + kWaitMs, qPrintable(QString::number(sinceUp.elapsed())));
    QVERIFY(publisher.publish("rain/north/5/reading", "at last"));
    QCOMPARE(sub.messages(), QStringList{"rain/north/5/reading at last"});
    QTRY_COMPARE_WITH_TIMEOUT(notes.count("connected again"), 1, kWaitMs);
    QCOMPARE(notes.count("refused"), 1);
}

void TstMqttPublisher::failureIsSaidWithItsReasonAndTriedAgain_data() {
    QTest::addColumn<QString>("peer");   // what listens on the port
    QTest::addColumn<QString>("scheme"); // how the publisher speaks to it
    QTest::addColumn<QString>("reason"); // a part of the note
    QTest::newRow("nothing listens") << "none"
                                     << "mqtt"
                                     << "refused";
    QTest::newRow("TLS, the authority not trusted") << "tls"
                                                    << "mqtts"
                                                    << "certificate is not trusted";
    QTest::newRow("TLS to a plain broker") << "plain"
                                           << "mqtts"
                                           << "does not speak TLS";
    QTest::newRow("plain to a TLS broker") << "tls"
                                           << "mqtt"
                                           << "closed the connection before its CONNACK";
    QTest::newRow("a listener that never answers") << "silent"
                                                   << "mqtt"
                                                   << "no CONNACK within 1 s";
    QTest::newRow("a wrong password") << "password"
                                      << "mqtt"
                                      << "not authorised";
}

void TstMqttPublisher::failureIsSaidWithItsReasonAndTriedAgain() {
    QFETCH(QString, peer);
    QFETCH(QString, scheme);
    QFETCH(QString, reason);
    if (peer == "tls" && QStandardPaths::findExecutable("openssl").isEmpty())
        QSKIP("needs openssl to make the certificates");
    MqttBroker broker;
    QTcpServer silent;
    quint16 port = 0;
    QString user;
    if (peer == "none") {
        port = freeTcpPort();
    } else if (peer == "silent") {
        // The kernel completes each connection; nobody ever reads or answers it.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        port = silent.serverPort();
    } else {
        QStringList extra;
        if (peer == "tls") {
            QVERIFY(makeCertificates(broker.dir()));
            extra = tlsListener(broker.dir());
        } else if (peer == "password") {
            const QString passwords = broker.dir() + "/passwords";
            QVERIFY(run("mosquitto_passwd", {"-c", "-b", passwords, "ops", "right"}));
            extra = {"allow_anonymous false", "password_file " + passwords};
            user = "ops@";
        }
        QVERIFY(broker.start(extra));
        port = broker.port();
    }
    auto settings =
        settingsFor(0, scheme + "://" + user + QStringLiteral("127.0.0.1:%1/rain").arg(port));
    settings.password = "wrong";
    settings.connackWithin = std::chrono::milliseconds(1000);
    MqttPublisher publisher(settings);
    std::string error;
    QVERIFY2(publisher.start(error), error.c_str());
    Notes notes{publisher, {}};
    QTRY_VERIFY_WITH_TIMEOUT(!notes.take().isEmpty(), kWaitMs);
    const QString first = notes.all.first();
    QVERIFY2(first.startsWith(QStringLiteral("127.0.0.1:%1: ").arg(port)), qPrintable(first));
    QVERIFY2(first.contains(reason), qPrintable(first));
    QVERIFY(!publisher.connected());

    // Tried again after 1 s, then 2 s: a second and a third attempt reach the peer.
    // The broker logs each connection, whether it ends in TLS or not; the first attempt's is
    // there already (so is the probe that saw the broker up).
    const auto connections = [&] {
        const QString log = broker.log();
        return int(log.count("New connection from") + log.count("Client connection from"));
    };
    const int seen = connections();
    const auto attempts = [&] { return connections() - seen + 1; };
    if (peer == "silent") {
        int accepted = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (QTcpSocket* s = silent.nextPendingConnection()) {
                    ++accepted;
                    s->deleteLater();
                }
                silent.waitForNewConnection(50);
                return accepted >= 2;
            }(),
            3 * kWaitMs);
    } else if (peer != "none") {
        QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 3, 3 * kWaitMs);
    } else {
        // Nothing to count at a closed port: the attempts come back as the same reason,
        // which is not said again within the minute.
        QTest::qWait(3500);
    }
    QCOMPARE(notes.take().filter(reason).size(), 1);
    QCOMPARE(notes.count("connected again"), 0);
}

void TstMqttPublisher::flappingBrokerIsSaidOncePerReason_data() {
    QTest::addColumn<int>("sayAgainAfterMs");
    QTest::addColumn<int>("lossesSaid"); // of 3
    QTest::newRow("a minute: the first loss and its return only") << 60'000 << 1;
    QTest::newRow("no limit: every loss and every return") << 0 << 3;
}

void TstMqttPublisher::flappingBrokerIsSaidOncePerReason() {
    QFETCH(int, sayAgainAfterMs);
    QFETCH(int, lossesSaid);
    auto broker = std::make_unique<MqttBroker>();
    QVERIFY(broker->start());
    const quint16 port = broker->port();
    auto settings = settingsFor(port);
    settings.sayAgainAfter = std::chrono::milliseconds(sayAgainAfterMs);
    MqttPublisher publisher(settings);
    std::string error;
    QVERIFY(publisher.start(error));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), kWaitMs);
    Notes notes{publisher, {}};
    for (int flap = 0; flap < 3; ++flap) {
        broker.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!publisher.connected(), kWaitMs);
        QVERIFY(publisher.takeConnectionLost());
        broker = std::make_unique<MqttBroker>();
        QVERIFY(broker->start({}, port));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), 3 * kWaitMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(notes.count("connected again"), lossesSaid, kWaitMs);
    QCOMPARE(notes.count("the connection was lost"), lossesSaid);
    // Nothing else: a loss is not also said as a refused attempt when the next try is quick.
    for (const QString& note : notes.all)
        QVERIFY2(note.contains("the connection was lost") || note.contains("connected again") ||
                     note.contains("refused"),
                 qPrintable(note));
}

void TstMqttPublisher::brokerAwayLeavesTheThreadAsleep() {
#ifndef Q_OS_LINUX
    QSKIP("counts wake-ups through /proc");
#endif
    MqttPublisher publisher(settingsFor(freeTcpPort()));
    std::string error;
    QVERIFY(publisher.start(error));
    Notes notes{publisher, {}};
    QTRY_VERIFY_WITH_TIMEOUT(notes.count("refused") == 1, kWaitMs);
    // Attempts 1, 2 and 4 s apart: a handful of wake-ups in 4 s, where a loop polling every
    // few milliseconds makes hundreds. This thread itself blocks without an event loop.
    const qint64 before = contextSwitches();
    QThread::msleep(4000);
    const qint64 woken = contextSwitches() - before;
    QVERIFY2(woken < 60, qPrintable(QString::number(woken)));
    // What the monitor sleeps until: the next attempt, seconds ahead during a back-off.
    QTRY_VERIFY_WITH_TIMEOUT(publisher.quietUntil() >
                                 MqttPublisher::Clock::now() + std::chrono::milliseconds(500),
                             kWaitMs);
}

void TstMqttPublisher::acknowledgementComesFromTheBrokerOnly() {
#ifndef Q_OS_UNIX
    QSKIP("freezes the broker with SIGSTOP");
#else
    // A frozen broker keeps the connection and answers nothing: a message handed over is not
    // acknowledged until the broker has it (QoS 1's PUBACK), however long that takes.
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttPublisher publisher(settingsFor(broker.port()));
    std::string error;
    QVERIFY(publisher.start(error));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), kWaitMs);
    (void)publisher.takeAcknowledged(); // the online status's
    const auto pid = static_cast<pid_t>(broker.processId());
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    const auto id = publisher.publish("rain/north/5/reading", "held");
    QVERIFY(id);
    QTest::qWait(1500);
    const std::vector<int> early = publisher.takeAcknowledged();
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QVERIFY2(early.empty(), "acknowledged while the broker could not have read it");
    std::vector<int> acknowledged;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int a : publisher.takeAcknowledged())
                acknowledged.push_back(a);
            return std::find(acknowledged.begin(), acknowledged.end(), *id) != acknowledged.end();
        }(),
        kWaitMs);
#endif
}

void TstMqttPublisher::lastWillIsRetainedOffline() {
    // A monitor that ends without its stop (a crash, kill -9): the broker publishes the will,
    // and a subscriber that comes later still reads "offline", not the "online" of before.
    MqttBroker broker;
    QVERIFY(broker.start());
    {
        MqttPublisher publisher(settingsFor(broker.port()));
        std::string error;
        QVERIFY(publisher.start(error));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), kWaitMs);
        MqttSubscriber online;
        QVERIFY(online.start(broker.port(), "rain/north/status", 1));
        QCOMPARE(online.messages(), QStringList{"rain/north/status online"});
    } // gone without a DISCONNECT
    const auto retained = [&] {
        MqttSubscriber late;
        return late.start(broker.port(), "rain/north/status", 1) ? late.messages().value(0)
                                                                 : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(retained(), QStringLiteral("rain/north/status offline"), kWaitMs);
}

void TstMqttPublisher::retriesDoubleTheirWait() {
    // A listener that closes every connection at once: each attempt fails in a moment.
    QTcpServer closing;
    QVERIFY(closing.listen(QHostAddress::LocalHost, 0));
    MqttPublisher publisher(settingsFor(closing.serverPort()));
    std::string error;
    QVERIFY(publisher.start(error));
    QElapsedTimer since;
    since.start();
    int attempts = 0;
    while (since.elapsed() < 10000) {
        if (!closing.waitForNewConnection(100))
            continue;
        while (QTcpSocket* s = closing.nextPendingConnection()) {
            ++attempts;
            s->abort();
            delete s;
        }
    }
    // 1 s doubling: attempts at 0, 1, 3 and 7 s (the next at 15); a wait that does not grow
    // makes ten. A busy machine only makes them later.
    QVERIFY2(attempts >= 3 && attempts <= 5, qPrintable(QString::number(attempts)));
}

void TstMqttPublisher::unusableAuthorityFileIsRefusedAtStart_data() {
    QTest::addColumn<QString>("file"); // under a directory of the test's own
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.crt"
                             << "No such file or directory";
    QTest::newRow("a directory") << "."
                                 << "Is a directory";
    QTest::newRow("no certificate in it") << "key.pem"
                                          << "no PEM certificate in it";
}

void TstMqttPublisher::unusableAuthorityFileIsRefusedAtStart() {
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QFile key(dir.filePath("key.pem"));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write("-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n");
    key.close();
    auto settings = settingsFor(0, QStringLiteral("mqtts://127.0.0.1:%1/rain").arg(freeTcpPort()));
    settings.caFile = dir.filePath(file).toStdString();
    MqttPublisher publisher(settings);
    std::string error;
    QVERIFY(!publisher.start(error));
    QVERIFY2(QString::fromStdString(error).contains("--mqtt-cafile"), error.c_str());
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
}

QTEST_GUILESS_MAIN(TstMqttPublisher)
#include "tst_mqtt_publisher.moc"
