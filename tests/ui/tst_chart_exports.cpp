// The chart's two exports against a disk and a folder that work against them: one export
// at a time, the old file whole on any failure, the reason in the system's words, no cut
// file, and a link replaced rather than written through.
#include "ui/rain_chart_texts.h"
#include "ui/rain_chart_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

constexpr qint64 kStart = 1'777'600'000'000;

class GivenPaths : public PathChooser {
public:
    QString save;
    QString openPath(QWidget*, const QString&, const QString&) override { return {}; }
    QString savePath(QWidget*, const QString&, const QString&, const QString&) override {
        return save;
    }
};

void click(const RainChartWindow& w, const char* name) {
    auto* b = qobject_cast<QAbstractButton*>(w.control(name));
    QVERIFY2(b, name);
    QTest::mouseClick(b, Qt::LeftButton);
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

} // namespace

class TstChartExports : public QObject {
    Q_OBJECT

    GivenPaths m_paths;
    std::unique_ptr<RainChartWindow> m_window;

    void fill(int points) {
        for (int i = 0; i < points; ++i)
            m_window->addCount(kStart + i * 1000, std::uint16_t(i / 3));
        m_window->redrawNow();
        // The view covers every point, so that the export holds them all.
        click(*m_window, "cmdRangeAll");
    }

    // One export to path; true once it has ended, either way.
    bool exportTo(const char* button, const QString& path) {
        m_paths.save = path;
        QSignalSpy exported(m_window.get(), &RainChartWindow::exported);
        click(*m_window, button);
        return !exported.isEmpty() || exported.wait(20000);
    }

private slots:
    void init() {
        m_window = std::make_unique<RainChartWindow>(m_paths);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    // A second export while a long one is written is refused with a word; the first one
    // completes whole.
    void aSecondExportWaitsItsTurn() {
        fill(200'000);
        QTemporaryDir dir;
        QSignalSpy exported(m_window.get(), &RainChartWindow::exported);
        m_paths.save = dir.filePath("first.csv");
        click(*m_window, "cmdExportData");
        QCOMPARE(m_window->statusText(), chart_text::kExporting);
        for (const char* second : {"cmdExportData", "cmdExportImage"}) {
            m_paths.save = dir.filePath(QStringLiteral("second-%1").arg(second));
            click(*m_window, second);
            QCOMPARE(m_window->statusText(), chart_text::kExportBusy);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_window->statusText().startsWith("已导出"), 30000);
        const qsizetype lines = bytesOf(dir.filePath("first.csv")).count('\n');
        QVERIFY2(lines > 190'000, qPrintable(QString::number(lines)));
        QCOMPARE(m_window->statusText(), chart_text::kSavedData.arg(lines - 1).arg(
                                             QDir::toNativeSeparators(dir.filePath("first.csv"))));
        QCOMPARE(entries(dir.path()), QStringList{"first.csv"});
    }

#ifdef Q_OS_UNIX
    // A disk that fills during an export, a target that is a link: the file that was there
    // keeps every byte, no cut or temporary file is left, and the status says why.
    void aFailedExportKeepsTheOldFile_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("kind"); // full, link
        QTest::addColumn<QString>("reason");
        QTest::newRow("data export, disk fills") << "cmdExportData"
                                                 << "full"
                                                 << "File too large";
        QTest::newRow("image export, disk fills") << "cmdExportImage"
                                                  << "full"
                                                  << "File too large";
        QTest::newRow("data export onto a link") << "cmdExportData"
                                                 << "link"
                                                 << "";
        QTest::newRow("image export onto a link") << "cmdExportImage"
                                                  << "link"
                                                  << "";
    }
    void aFailedExportKeepsTheOldFile() {
        QFETCH(QString, button);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        fill(3000);
        QTemporaryDir dir;
        const QString path = dir.filePath(button == "cmdExportData" ? "points.csv" : "chart.png");
        const QString victim = dir.filePath("victim.txt");
        put(victim, "keep\n");
        if (kind == "link")
            QVERIFY(QFile::link(victim, path));
        else
            put(path, "old export\n");
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        if (kind == "full") {
            const rlimit small{1000, saved.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const bool ended = exportTo(button.toLatin1().constData(), path);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        QVERIFY(ended);
        QCOMPARE(bytesOf(victim), QByteArray("keep\n"));
        if (kind == "full") {
            QCOMPARE(m_window->statusText(),
                     chart_text::kCannotWrite.arg(QDir::toNativeSeparators(path), reason));
            QCOMPARE(bytesOf(path), QByteArray("old export\n"));
        } else {
            QVERIFY2(!m_window->statusText().startsWith("无法写入"),
                     qPrintable(m_window->statusText()));
            QVERIFY(!QFileInfo(path).isSymLink());
            QVERIFY(bytesOf(path).size() > 1000);
        }
        QCOMPARE(entries(dir.path()).size(), 2);
    }

    // A sync that fails at the end of an export is told, and the old file stays: run in a
    // child of this test under the fault shim, so that only its files meet the fault.
    void aFailedSyncIsReported_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("data export") << "cmdExportData";
        QTest::newRow("image export") << "cmdExportImage";
    }
    void aFailedSyncIsReported() {
        QFETCH(QString, button);
        if (qEnvironmentVariableIsSet("ZR_CHART_EXPORT_DIR")) {
            // The child: the faults are on.
            fill(3000);
            const QString dir = qEnvironmentVariable("ZR_CHART_EXPORT_DIR");
            const QString name = button == "cmdExportData" ? "points.csv" : "chart.png";
            const QString path = dir + "/" + name;
            put(path, "old export\n");
            QVERIFY(exportTo(button.toLatin1().constData(), path));
            QCOMPARE(
                m_window->statusText(),
                chart_text::kCannotWrite.arg(QDir::toNativeSeparators(path), "Input/output error"));
            QCOMPARE(bytesOf(path), QByteArray("old export\n"));
            QCOMPARE(entries(dir), QStringList{name});
            return;
        }
#ifndef ZR_FAULT_SHIM
        QSKIP("the fault shim is not built here");
#else
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", ZR_FAULT_SHIM);
        env.insert("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
        env.insert("ZR_FAULT_FSYNC", "EIO");
        env.insert("ZR_FAULT_PATH", dir.path());
        env.insert("ZR_CHART_EXPORT_DIR", dir.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"aFailedSyncIsReported:" + QString(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TstChartExports::aFailedSyncIsReported("),
                 output.constData());
#endif
    }
#endif
};

QTEST_MAIN(TstChartExports)
#include "tst_chart_exports.moc"
