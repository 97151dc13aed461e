// Start-up, the port list and "保存设置" against fakes, and the comm.set reader and
// writer against real files in a temporary program directory.
#include "core/window/port_selection.h"
#include "serial/comm_settings_file.h"
#include "tests/support/fakes.h"

#include <QtTest>

#include <fstream>
#ifdef Q_OS_UNIX
#include "tests/support/unprivileged.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::filesystem::path pathOf(const QTemporaryDir& dir) {
    return dir.path().toStdString();
}

void writeFile(const std::filesystem::path& p, const QByteArray& content) {
    std::ofstream out(p, std::ios::binary);
    out.write(content.constData(), content.size());
}

QByteArray readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

struct Rig {
    QTemporaryDir dir;
    ExchangeState state;
    FakeView view;
    FakePort port;
    CommSettingsFile settings{pathOf(dir) / "comm.set"};
    PortSelection ports{state, view, port, settings};
    std::filesystem::path file() const { return pathOf(dir) / "comm.set"; }
    Rig() { port.open = false; }
};

// The names in a directory, sorted, without "." and "..".
QStringList entriesOf(const QTemporaryDir& dir) {
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QStringList messages(const FakeView& v) {
    QStringList out;
    for (const auto& m : v.messages)
        out << QString::fromStdString(m.text + "|" + m.title) +
                   (m.icon == MessageIcon::Exclamation ? "|!" : "");
    return out;
}

} // namespace

class TstPortSelection : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("rate");
        QTest::newRow("342C31393230300D0A") << QByteArray("4,19200\r\n") << true << 4 << 19200;
        QTest::newRow("no line end") << QByteArray("3,9600") << true << 3 << 9600;
        QTest::newRow("blanks") << QByteArray("  12 ,\t4800 \r\n") << true << 12 << 4800;
        QTest::newRow("two lines") << QByteArray("5\r\n14400\r\n") << true << 5 << 14400;
        QTest::newRow("LF only") << QByteArray("5\n14400\n") << true << 5 << 14400;
        QTest::newRow("empty rate") << QByteArray("4,\r\n") << true << 4 << 0;
        QTest::newRow("one item") << QByteArray("7") << true << 7 << 0;
        QTest::newRow("empty file") << QByteArray() << true << 0 << 0;
        QTest::newRow("trailing junk ignored")
            << QByteArray("4,9600,xyz\r\nmore") << true << 4 << 9600;
        QTest::newRow("32767") << QByteArray("32767,-32768") << true << 32767 << -32768;
        QTest::newRow("rate beyond 16 bits") << QByteArray("4,115200\r\n") << false << 4 << 0;
        QTest::newRow("port beyond 16 bits") << QByteArray("40000,9600") << false << 0 << 0;
        QTest::newRow("garbled") << QByteArray("COM4,fast") << false << 0 << 0;
        QTest::newRow("decimal point") << QByteArray("4.5,9600") << false << 0 << 0;
        QTest::newRow("binary junk") << QByteArray::fromHex("00FF13370A0D") << false << 0 << 0;
    }
    void parse() {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(int, port);
        QFETCH(int, rate);
        const auto read = parseCommSettings(std::string_view(content.constData(), content.size()));
        QCOMPARE(read.status == CommSettingsStatus::Ok, ok);
        QCOMPARE(int(read.values.port), port);
        QCOMPARE(int(read.values.rate), rate);
    }

    void writeIsOneLineWithCrLf() {
        Rig r;
        QVERIFY(writeCommSettings(r.file(), {4, 19200}));
        QCOMPARE(readFile(r.file()), QByteArray::fromHex("342C31393230300D0A"));
        QVERIFY(writeCommSettings(r.file(), {12, 9600}));
        QCOMPARE(readFile(r.file()), QByteArray("12,9600\r\n"));
        QCOMPARE(readCommSettings(r.file()).values.port, std::int16_t(12));
    }

    void startUp_data() {
        QTest::addColumn<QByteArray>("content"); // "missing": no file; "dir": a directory
        QTest::addColumn<int>("commNum");
        QTest::addColumn<int>("commRate");
        QTest::addColumn<int>("port1"); // selected entry of Combo1
        QTest::addColumn<int>("rate2"); // selected entry of Combo2
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("message");
        const QString title = "|VORN系统出错提示";
        QTest::newRow("4,19200") << QByteArray("4,19200\r\n") << 4 << 19200 << 3 << 3 << true
                                 << true << "";
        QTest::newRow("missing") << QByteArray("missing") << 4 << 19200 << 3 << 3 << true << true
                                 << "";
        QTest::newRow("rate 0") << QByteArray("2,0\r\n") << 2 << 9600 << 1 << 1 << true << true
                                << "";
        QTest::newRow("empty rate")
            << QByteArray("2,\r\n") << 2 << 9600 << 1 << 1 << true << true << "";
        QTest::newRow("rate 1200")
            << QByteArray("16,1200\r\n") << 16 << 1200 << 15 << -1 << true << true << "";
        // Accepted by the layer, but no entry shows it: closed, nothing reported.
        QTest::newRow("port 20") << QByteArray("20,9600\r\n") << 20 << 9600 << -1 << 1 << false
                                 << false << "";
        QTest::newRow("port 0") << QByteArray("0,9600\r\n") << 0 << 9600 << -1 << 1 << false
                                << false << "请检查串口端口,串口端口0无法打开!" + title;
        QTest::newRow("port 300") << QByteArray("300,9600\r\n") << 300 << 9600 << -1 << 1 << false
                                  << false << "请检查串口端口,串口端口300无法打开!" + title;
        QTest::newRow("rate beyond 16 bits")
            << QByteArray("4,115200\r\n") << 4 << 9600 << -1 << 1 << false << false
            << "请检查串口端口,串口端口4无法打开!" + title;
        QTest::newRow("garbled") << QByteArray("hello") << 0 << 9600 << -1 << 1 << false << false
                                 << "请检查串口端口,串口端口0无法打开!" + title;
        QTest::newRow("directory") << QByteArray("dir") << 0 << 9600 << -1 << 1 << false << false
                                   << "请检查串口端口,串口端口0无法打开!" + title;
        QTest::newRow("negative rate") << QByteArray("4,-5") << 4 << -5 << -1 << -1 << false
                                       << false << "请检查串口端口,串口端口4无法打开!" + title;
    }
    void startUp() {
        QFETCH(QByteArray, content);
        QFETCH(int, commNum);
        QFETCH(int, commRate);
        QFETCH(int, port1);
        QFETCH(int, rate2);
        QFETCH(bool, open);
        QFETCH(bool, ready);
        QFETCH(QString, message);
        Rig r;
        if (content == "dir")
            std::filesystem::create_directory(r.file());
        else if (content != "missing")
            writeFile(r.file(), content);
        // The layer refuses what it cannot parse, as the real one does.
        r.port.refuseSettings = commRate < 0;
        r.ports.Form_Load();

        QCOMPARE(int(r.state.CommNum), commNum);
        QCOMPARE(int(r.state.CommRate), commRate);
        QCOMPARE(r.view.selectedEntry(Combo::Combo1), port1);
        QCOMPARE(r.view.selectedEntry(Combo::Combo2), rate2);
        QCOMPARE(r.port.portOpen(), open);
        QCOMPARE(r.state.portReady, ready);
        QCOMPARE(messages(r.view), message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(r.view.box(Box::txtStationID), std::string("1"));
        QCOMPARE(int(r.state.replyLength), 11);
        QCOMPARE(r.port.threshold, 11);
        QCOMPARE(r.port.mode, comInputModeBinary);
        QCOMPARE(r.port.sThreshold, 0);
        if (open) {
            QCOMPARE(r.port.commPort(), std::int16_t(commNum));
            QCOMPARE(r.port.openedWith,
                     std::vector<std::string>{std::to_string(commRate) + ",N,8,1"});
        }
        // Start-up never writes the file.
        if (content == "missing")
            QVERIFY(!std::filesystem::exists(r.file()));
        else if (content != "dir")
            QCOMPARE(readFile(r.file()), content);
    }

    void busyPortAtStartUpIsSilent() {
        Rig r;
        r.port.openable = false;
        r.ports.Form_Load();
        QVERIFY(r.view.messages.empty());
        QVERIFY(r.state.portReady);
        QVERIFY(!r.port.portOpen());
    }

    void choosingAPortReopensIt() {
        Rig r;
        r.ports.Form_Load();
        r.view.selectEntry(Combo::Combo2, 0); // a baud entry alone changes nothing
        r.view.selectEntry(Combo::Combo1, 6);
        r.ports.Combo1_Click();
        QCOMPARE(r.state.CommNum, std::int16_t(7));
        QCOMPARE(r.port.commPort(), std::int16_t(7));
        QVERIFY(r.port.portOpen());
        QCOMPARE(r.port.threshold, 1);
        QCOMPARE(r.port.openedWith.back(), std::string("19200,N,8,1"));
        QVERIFY(!std::filesystem::exists(r.file()));
        // The port that is open right now is closed and opened again.
        r.ports.Combo1_Click();
        QCOMPARE(r.port.openedWith.size(), std::size_t(3));
    }

    void noPortChosen_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("Combo1_Click") << false;
        QTest::newRow("cmdCom_Click") << true;
    }
    void noPortChosen() {
        QFETCH(bool, save);
        Rig r;
        r.ports.Form_Load();
        r.state.portReady = false;
        r.view.selectEntry(Combo::Combo1, -1);
        save ? r.ports.cmdCom_Click() : r.ports.Combo1_Click();
        QCOMPARE(messages(r.view), QStringList{"请选择端口|"});
        QVERIFY(!r.port.portOpen());
        QVERIFY(!r.state.portReady);
        QVERIFY(!std::filesystem::exists(r.file()));
    }

    void save_data() {
        QTest::addColumn<int>("port1");
        QTest::addColumn<int>("rate2");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("opened");
        QTest::newRow("COM2 at 14400") << 1 << 2 << QByteArray("2,14400\r\n") << "14400,N,8,1";
        // With no baud entry selected the first entry counts, whatever the box shows.
        QTest::newRow("no baud entry") << 3 << -1 << QByteArray("4,4800\r\n") << "4800,N,8,1";
    }
    void save() {
        QFETCH(int, port1);
        QFETCH(int, rate2);
        QFETCH(QByteArray, saved);
        QFETCH(QString, opened);
        Rig r;
        writeFile(r.file(), "16,1200\r\n");
        r.ports.Form_Load();
        r.view.selectEntry(Combo::Combo1, port1);
        r.view.selectEntry(Combo::Combo2, rate2);
        r.ports.cmdCom_Click();
        r.ports.cmdCom_Click();
        QCOMPARE(readFile(r.file()), saved); // twice still gives one line
        QCOMPARE(messages(r.view),
                 (QStringList{"串口设置保存成功|系统提示", "串口设置保存成功|系统提示"}));
        QVERIFY(r.port.portOpen());
        QVERIFY(r.state.portReady);
        QCOMPARE(r.port.threshold, 1);
        QCOMPARE(r.port.openedWith.back(), opened.toStdString());
    }

    void saveWithPortThatCannotOpenStillSaves() {
        Rig r;
        r.ports.Form_Load();
        r.port.openable = false;
        r.ports.cmdCom_Click();
        QCOMPARE(messages(r.view), QStringList{"串口设置保存成功|系统提示"});
        QVERIFY(r.state.portReady);
        QVERIFY(!r.port.portOpen());
        QCOMPARE(readFile(r.file()), QByteArray("4,19200\r\n"));
    }

    void savePortHeldElsewhere() {
        Rig r;
        r.ports.Form_Load();
        r.port.stuckOpen = true;
        r.ports.cmdCom_Click();
        QCOMPARE(messages(r.view), QStringList{"所选的串行端口已被其他设备所使用!|系统信息|!"});
        QVERIFY(!std::filesystem::exists(r.file()));
    }

    void saveFailureIsReportedAndKeepsTheOldFile() {
#ifdef Q_OS_UNIX
        Rig r;
        writeFile(r.file(), "4,19200\r\n");
        r.ports.Form_Load();
        r.view.selectEntry(Combo::Combo2, 0);
        // No byte may be written, as on a full disk; unlike permissions this binds root.
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit before = limit;
        limit.rlim_cur = 0;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        r.ports.cmdCom_Click();
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(messages(r.view), QStringList{"串口设置保存失败|系统提示|!"});
        QCOMPARE(readFile(r.file()), QByteArray("4,19200\r\n"));
        QCOMPARE(entriesOf(r.dir), QStringList{"comm.set"}); // no temporary file left
#else
        QSKIP("needs POSIX file-size limits");
#endif
    }

    // Names the save might use for its temporary file, planted beforehand: none of them
    // is followed, truncated or removed.
    void plantedTemporaryNamesAreLeftAlone_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link comm.set.new to another file") << "comm.set.new"
                                                                    << "link";
        QTest::newRow("regular file comm.set.new") << "comm.set.new"
                                                   << "file";
        QTest::newRow("directory comm.set.new") << "comm.set.new"
                                                << "directory";
        QTest::newRow("symbolic link comm.set~ to another file") << "comm.set~"
                                                                 << "link";
    }
    void plantedTemporaryNamesAreLeftAlone() {
        QFETCH(QString, planted);
        QFETCH(QString, kind);
        Rig r;
        writeFile(r.file(), "4,19200\r\n");
        const QString victim = r.dir.filePath("victim");
        writeFile(victim.toStdString(), "keep me");
        const QString at = r.dir.filePath(planted);
        if (kind == "link") {
#ifndef Q_OS_UNIX
            QSKIP("symbolic links need privileges here");
#endif
            QVERIFY(QFile::link(victim, at));
        } else if (kind == "file") {
            writeFile(at.toStdString(), "planted");
        } else {
            QVERIFY(QDir(r.dir.path()).mkdir(planted));
        }
        QVERIFY(writeCommSettings(r.file(), {4, 4800}));
        QCOMPARE(readFile(r.file()), QByteArray("4,4800\r\n"));
        QVERIFY(!QFileInfo(r.dir.filePath("comm.set")).isSymLink());
        QCOMPARE(readFile(victim.toStdString()), QByteArray("keep me"));
        if (kind == "link")
            QCOMPARE(QFileInfo(at).symLinkTarget(), victim);
        else if (kind == "file")
            QCOMPARE(readFile(at.toStdString()), QByteArray("planted"));
        else
            QVERIFY(QFileInfo(at).isDir());
        QStringList expected{"comm.set", planted, "victim"};
        expected.sort();
        QCOMPARE(entriesOf(r.dir), expected);
    }

    void replacedFileKeepsItsMode_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("0600") << 0600;
        QTest::newRow("0640") << 0640;
        QTest::newRow("0660") << 0660;
        QTest::newRow("0604") << 0604;
    }
    void replacedFileKeepsItsMode() {
#ifdef Q_OS_UNIX
        QFETCH(int, mode);
        Rig r;
        writeFile(r.file(), "4,19200\r\n");
        QCOMPARE(::chmod(r.file().c_str(), mode_t(mode)), 0);
        QVERIFY(writeCommSettings(r.file(), {4, 4800}));
        QCOMPARE(readFile(r.file()), QByteArray("4,4800\r\n"));
        struct stat after {};
        QCOMPARE(::stat(r.file().c_str(), &after), 0);
        QCOMPARE(int(after.st_mode & 07777), mode);
#else
        QSKIP("POSIX modes");
#endif
    }

    // The save in a process of its own with the fault shim loaded: whatever fails, the
    // file still reads as the old settings, nothing is left beside it, and stderr names the
    // file and the system's reason.
    void failedSaveKeepsTheOldSettings_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("reason");
        const QByteArray shorter = "4,9600\r\n"; // the new line, 12,19200, is longer
        const QByteArray longer = "16,115\r\n\r\n\r\n";
        QTest::newRow("new file: write fails, disk full")
            << QStringList{"ZR_FAULT_WRITE=ENOSPC"} << shorter << false << "No space left";
        QTest::newRow("new file: fsync fails")
            << QStringList{"ZR_FAULT_FSYNC=EIO"} << shorter << false << "Input/output error";
        QTest::newRow("in place: no room for the longer line")
            << QStringList{"ZR_FAULT_CREATE=EACCES", "ZR_FAULT_WRITE=ENOSPC"} << shorter << false
            << "No space left";
        QTest::newRow("in place: short write, then disk full")
            << QStringList{"ZR_FAULT_CREATE=EACCES", "ZR_FAULT_WRITE=ENOSPC:1"} << shorter << false
            << "No space left";
        QTest::newRow("in place: room taken, then the line fails")
            << QStringList{"ZR_FAULT_CREATE=EACCES", "ZR_FAULT_WRITE=ENOSPC:2"} << shorter << false
            << "No space left";
        QTest::newRow("in place: fsync fails")
            << QStringList{"ZR_FAULT_CREATE=EACCES", "ZR_FAULT_FSYNC=EIO"} << shorter << false
            << "Input/output error";
        QTest::newRow("in place: fsync fails, old line longer")
            << QStringList{"ZR_FAULT_CREATE=EACCES", "ZR_FAULT_FSYNC=EIO"} << longer << false
            << "Input/output error";
        QTest::newRow("in place: saved")
            << QStringList{"ZR_FAULT_CREATE=EACCES"} << shorter << true << QString();
        QTest::newRow("in place: saved over a longer file")
            << QStringList{"ZR_FAULT_CREATE=EACCES"} << longer << true << QString();
    }
    void failedSaveKeepsTheOldSettings() {
#if defined(Q_OS_LINUX) && defined(ZR_FAULT_SHIM)
        QFETCH(QStringList, faults);
        QFETCH(QByteArray, old);
        QFETCH(bool, saved);
        QFETCH(QString, reason);
        Rig r;
        writeFile(r.file(), old);
        struct stat before {};
        QCOMPARE(::stat(r.file().c_str(), &before), 0);
        const QString file = QString::fromStdString(r.file().string());

        QProcess save;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        env.insert("LD_PRELOAD", ZR_FAULT_SHIM);
        env.insert("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
        env.insert("ZR_FAULT_PATH", r.dir.path());
        for (const QString& f : faults)
            env.insert(f.section('=', 0, 0), f.section('=', 1));
        save.setProcessEnvironment(env);
        save.start(ZR_SAVE_COMM_SET, {file, "12", "19200"});
        QVERIFY(save.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(save.readAllStandardError());
        QCOMPARE(save.exitCode(), saved ? 0 : 1);
        QCOMPARE(entriesOf(r.dir), QStringList{"comm.set"});
        const CommSettingsRead after = readCommSettings(r.file());
        QCOMPARE(after.status, CommSettingsStatus::Ok);
        if (saved) {
            QCOMPARE(readFile(r.file()), QByteArray("12,19200\r\n"));
            struct stat now {};
            QCOMPARE(::stat(r.file().c_str(), &now), 0);
            QCOMPARE(now.st_ino, before.st_ino); // rewritten, not replaced
            QCOMPARE(err, QString());
            return;
        }
        const CommSettingsRead expected = parseCommSettings(old.toStdString());
        QCOMPARE(after.values.port, expected.values.port);
        QCOMPARE(after.values.rate, expected.values.rate);
        QVERIFY2(err.contains(file) && err.contains(reason) && err.endsWith('\n'), qPrintable(err));
#else
        QSKIP("the fault shim is built on Linux only");
#endif
    }

    // A comm.set that is a symbolic link, planted by anybody who can write the folder: the
    // save puts a file of its own in its place and never writes what the link names.
    void symbolicLinkIsReplacedNotFollowed_data() {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to another file") << false;
        QTest::newRow("dangling link") << true;
    }
    void symbolicLinkIsReplacedNotFollowed() {
#ifdef Q_OS_UNIX
        QFETCH(bool, dangling);
        Rig r;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath("victim");
        if (!dangling) {
            writeFile(victim.toStdString(), "keep me");
            QCOMPARE(::chmod(victim.toLocal8Bit().constData(), 0600), 0);
        }
        QCOMPARE(::symlink(victim.toLocal8Bit().constData(), r.file().c_str()), 0);
        QVERIFY(writeCommSettings(r.file(), {4, 4800}));
        QVERIFY(!QFileInfo(QString::fromStdString(r.file().string())).isSymLink());
        QCOMPARE(readFile(r.file()), QByteArray("4,4800\r\n"));
        QCOMPARE(entriesOf(r.dir), QStringList{"comm.set"});
        if (dangling) {
            QVERIFY(!QFileInfo::exists(victim));
        } else {
            QCOMPARE(readFile(victim.toStdString()), QByteArray("keep me"));
            struct stat st {};
            QCOMPARE(::stat(r.file().c_str(), &st), 0);
            const mode_t mask = ::umask(0);
            ::umask(mask);
            QCOMPARE(int(st.st_mode & 07777), int(0666 & ~mask)); // not what the link named
        }
#else
        QSKIP("symbolic links need privileges here");
#endif
    }

    // Where the directory takes no new file, a link cannot be replaced: nothing is saved,
    // and neither the link nor what it names changes.
    void symbolicLinkInClosedDirectoryIsNotWritten() {
#if defined(Q_OS_LINUX) && defined(ZR_FAULT_SHIM)
        Rig r;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath("victim");
        writeFile(victim.toStdString(), "4,9600\r\n");
        QCOMPARE(::symlink(victim.toLocal8Bit().constData(), r.file().c_str()), 0);
        QProcess save;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", ZR_FAULT_SHIM);
        env.insert("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
        env.insert("ZR_FAULT_CREATE", "EACCES");
        save.setProcessEnvironment(env);
        save.start(ZR_SAVE_COMM_SET, {QString::fromStdString(r.file().string()), "12", "19200"});
        QVERIFY(save.waitForFinished(30000));
        QCOMPARE(save.exitCode(), 1);
        QCOMPARE(QFileInfo(QString::fromStdString(r.file().string())).symLinkTarget(), victim);
        QCOMPARE(readFile(victim.toStdString()), QByteArray("4,9600\r\n"));
#else
        QSKIP("the fault shim is built on Linux only");
#endif
    }

    // Permissions do not bind root: these cases run as an ordinary user.
    void saveWherePermissionsBind_data() {
        QTest::addColumn<bool>("directoryWritable");
        QTest::addColumn<int>("fileMode"); // -1: no comm.set
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("inPlace"); // the same file rewritten, not a new one renamed
        QTest::newRow("directory refuses, comm.set writable: rewritten in place")
            << false << 0644 << true << true;
        QTest::newRow("directory refuses, comm.set read-only") << false << 0444 << false << false;
        QTest::newRow("directory refuses, no comm.set") << false << -1 << false << false;
        QTest::newRow("directory writable, comm.set 0600: replaced")
            << true << 0600 << true << false;
        // Made read-only by someone on purpose: a save does not get round it by renaming.
        QTest::newRow("directory writable, comm.set read-only") << true << 0444 << false << false;
        QTest::newRow("directory writable, no comm.set: created") << true << -1 << true << false;
    }
    void saveWherePermissionsBind() {
#ifdef Q_OS_UNIX
        QFETCH(bool, directoryWritable);
        QFETCH(int, fileMode);
        QFETCH(bool, saved);
        QFETCH(bool, inPlace);
        QString whyNot;
        const auto user = Unprivileged::find(&whyNot);
        if (!user)
            QSKIP(qPrintable(whyNot));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path file = pathOf(dir) / "comm.set";
        const QByteArray old = "4,19200\r\n";
        struct stat before {};
        if (fileMode >= 0) {
            writeFile(file, old);
            QCOMPARE(::chmod(file.c_str(), mode_t(fileMode)), 0);
            QVERIFY(user->own(QString::fromStdString(file.string())));
            QCOMPARE(::stat(file.c_str(), &before), 0);
        }
        QVERIFY(user->own(dir.path()));
        const QByteArray dirPath = dir.path().toLocal8Bit();
        QCOMPARE(::chmod(dirPath.constData(), directoryWritable ? 0700 : 0500), 0);
        // Put back before the directory is removed, whatever the outcome.
        const auto restore = qScopeGuard([&] { ::chmod(dirPath.constData(), 0700); });

        const auto result = user->run([&] { return writeCommSettings(file, {4, 4800}); });
        QVERIFY2(result.has_value(), "the save could not run as the other user");
        QCOMPARE(*result, saved);
        const bool exists = fileMode >= 0 || saved;
        QCOMPARE(entriesOf(dir), exists ? QStringList{"comm.set"} : QStringList{});
        if (!exists)
            return;
        QCOMPARE(readFile(file), saved ? QByteArray("4,4800\r\n") : old);
        if (fileMode < 0)
            return;
        struct stat after {};
        QCOMPARE(::stat(file.c_str(), &after), 0);
        QCOMPARE(int(after.st_mode & 07777), fileMode);
        QCOMPARE(after.st_ino == before.st_ino, !saved || inPlace);
#else
        QSKIP("POSIX permissions");
#endif
    }
};

QTEST_GUILESS_MAIN(TstPortSelection)
#include "tst_port_selection.moc"
