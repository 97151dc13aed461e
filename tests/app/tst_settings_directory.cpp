// Portable or installed, and where comm.set and the links then go: beside a program in a
// folder of its own, under the user's settings directory for one in the prefix's bin.
#include "app/settings_directory.h"
#include "serial/comm_settings_save.h"
#include "serial/port_links.h"
#include "tests/support/pty_peer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

class TstSettingsLocation : public QObject {
    Q_OBJECT
private slots:
    void choose_data() {
        QTest::addColumn<QString>("programDir"); // relative to the test directory
        QTest::addColumn<QString>("installedBinDir");
        QTest::addColumn<bool>("installed");
        QTest::newRow("build tree") << "build/bin"
                                    << "usr/bin" << false;
        QTest::newRow("copied folder") << "copy"
                                       << "usr/bin" << false;
        QTest::newRow("the prefix's bin") << "usr/bin"
                                          << "usr/bin" << true;
        QTest::newRow("the prefix's bin, spelled with ..") << "usr/lib/../bin"
                                                           << "usr/bin" << true;
        QTest::newRow("the prefix's bin through a link (merged /usr)") << "bin"
                                                                       << "usr/bin" << true;
        QTest::newRow("no prefix known (Windows)") << "usr/bin"
                                                   << "" << false;
    }
    void choose() {
#ifndef Q_OS_UNIX
        QSKIP("the table uses a symbolic link");
#endif
        QFETCH(QString, programDir);
        QFETCH(QString, installedBinDir);
        QFETCH(bool, installed);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir r(root.path());
        for (const char* d : {"build/bin", "copy", "usr/bin", "usr/lib"})
            QVERIFY(r.mkpath(d));
        QVERIFY(QFile::link(r.filePath("usr/bin"), r.filePath("bin")));
        const QString config = r.filePath("home/.config/zr4620d");

        const SettingsLocation location = chooseSettingsLocation(
            r.filePath(programDir),
            installedBinDir.isEmpty() ? QString() : r.filePath(installedBinDir), config);
        QCOMPARE(location.mode == SettingsMode::Installed, installed);
        QCOMPARE(location.directory, installed ? config : QDir::cleanPath(r.filePath(programDir)));
    }

    void unwritableProgramDirIsInstalled() {
#ifndef Q_OS_UNIX
        QSKIP("file modes need a POSIX system");
#else
        if (::geteuid() == 0)
            QSKIP("root may write into any directory");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath("opt/bin"));
        const QString bin = QDir(root.path()).filePath("opt/bin");
        QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
        const SettingsLocation location = chooseSettingsLocation(bin, QString(), "/cfg");
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(location.mode, SettingsMode::Installed);
        QCOMPARE(location.directory, QStringLiteral("/cfg"));
#endif
    }

    // The whole road with HOME and XDG_CONFIG_HOME in a temporary directory: the settings
    // directory is made on first use, comm.set and the link land there, the program's
    // directory stays empty; a portable program keeps both beside itself.
    void bothModesWriteWhereTheySay() {
#ifndef Q_OS_UNIX
        QSKIP("links need a POSIX system");
#endif
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir r(root.path());
        QVERIFY(r.mkpath("usr/bin") && r.mkpath("home") && r.mkpath("portable"));
        qputenv("HOME", r.filePath("home").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", r.filePath("home/.config").toLocal8Bit());
        const QString userConfig =
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QCOMPARE(userConfig, r.filePath("home/.config/tst_settings_directory"));

        const struct {
            QString programDir;
            QString expectedDir;
        } cases[] = {{r.filePath("usr/bin"), userConfig},
                     {r.filePath("portable"), r.filePath("portable")}};
        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        for (const auto& c : cases) {
            const SettingsLocation location =
                chooseSettingsLocation(c.programDir, r.filePath("usr/bin"), userConfig);
            QCOMPARE(location.directory, c.expectedDir);
            QCOMPARE(ensureSettingsDirectory(location), QString());
            QVERIFY(QFileInfo(location.directory).isDir());
            const auto file = QDir(location.directory).filePath(kCommSettingsFile).toStdString();
            QVERIFY(writeCommSettings(file, {4, 19200}));
            QVERIFY(applyPortMapping({4, peer.slavePath()}, location.directory).ok);
            QFile saved(QString::fromStdString(file));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), QByteArray("4,19200\r\n"));
            QVERIFY(QFileInfo(QDir(location.directory).filePath("COM4")).isSymLink());
        }
        QVERIFY(QDir(r.filePath("usr/bin"))
                    .isEmpty(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot));
        QVERIFY(describeSettingsLocation(chooseSettingsLocation(r.filePath("usr/bin"),
                                                                r.filePath("usr/bin"), userConfig))
                    .contains("installed"));
    }
};

QTEST_GUILESS_MAIN(TstSettingsLocation)
#include "tst_settings_directory.moc"
