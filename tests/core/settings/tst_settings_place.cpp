// The core's rules for the settings directory and COMn, with the system's answers passed in.
#include "core/settings/com_port_devices.h"
#include "core/settings/settings_place.h"

#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

using Opt = std::optional<std::string>;
// Qt Test handles column values through the meta-type system, so addColumn<Opt>() and QFETCH need
// this declaration first.
Q_DECLARE_METATYPE(Opt)

class TstSettingsPlace : public QObject {
    Q_OBJECT
private slots:
    void userConfig_data() {
        QTest::addColumn<Opt>("xdg");
        QTest::addColumn<Opt>("home");
        QTest::addColumn<Opt>("passwd");
        QTest::addColumn<QString>("expected"); // empty: refused
        // Unset, as distinct from Opt(""), which is set but empty. Both fall through to the next
        // source.
        const Opt none;
        QTest::newRow("XDG_CONFIG_HOME absolute")
            << Opt("/x/cfg") << Opt("/home/a") << none << "/x/cfg/zr4620d";
        QTest::newRow("XDG_CONFIG_HOME relative is ignored")
            << Opt("cfg") << Opt("/home/a") << none << "/home/a/.config/zr4620d";
        QTest::newRow("XDG_CONFIG_HOME empty is ignored")
            << Opt("") << Opt("/home/a") << none << "/home/a/.config/zr4620d";
        QTest::newRow("HOME unset: the password database")
            << none << none << Opt("/var/lib/a") << "/var/lib/a/.config/zr4620d";
        QTest::newRow("HOME relative: the password database")
            << none << Opt("a") << Opt("/var/lib/a") << "/var/lib/a/.config/zr4620d";
        QTest::newRow("no home at all: refused") << none << none << none << "";
        // The separator already there is not doubled.
        QTest::newRow("trailing separator") << Opt("/x/cfg/") << none << none << "/x/cfg/zr4620d";
    }
    void userConfig() {
        QFETCH(Opt, xdg);
        QFETCH(Opt, home);
        QFETCH(Opt, passwd);
        QFETCH(QString, expected);
        const UserConfigDir dir = userConfigDirectory(xdg, home, passwd, "zr4620d");
        QCOMPARE(QString::fromStdString(dir.directory.string()), expected);
        // Exactly one of the two is filled: a refusal has an empty directory and a problem, a
        // success the reverse.
        QCOMPARE(dir.problem.empty(), !expected.isEmpty());
    }

    // Names go to the system as the bytes they are: not UTF-8, longer than PATH_MAX.
    void bytesGoThroughAsGiven() {
        // The byte F6 followed by "r" is not valid UTF-8, so a detour through QString would change
        // it.
        const std::string latin1Home = "/home/j\xF6rg";
        const UserConfigDir dir = userConfigDirectory({}, latin1Home, {}, "zr4620d");
        QCOMPARE(dir.directory.string(), latin1Home + "/.config/zr4620d");
        // 5001 bytes, more than Linux's PATH_MAX of 4096, so a buffer of that size would cut it
        // short.
        const std::string deep = "/" + std::string(5000, 'd');
        const SettingsPlace place = chooseSettingsPlace(deep, "/usr/bin", "/cfg", true);
        QCOMPARE(place.mode, SettingsMode::Portable);
        QCOMPARE(place.directory.string(), deep);
        // Only the last argument differs from the call above: false yields the third argument
        // instead of the first.
        QCOMPARE(chooseSettingsPlace(deep, "/usr/bin", "/cfg", false).directory.string(),
                 std::string("/cfg"));
    }

    void portDevice() {
#ifndef Q_OS_UNIX
        QSKIP("links need a POSIX file system");
#else
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // A settings directory whose name is not UTF-8 keeps its links.
        const std::filesystem::path dir =
            std::filesystem::path(QFile::encodeName(root.path()).toStdString()) / "j\xF6rg";
        std::filesystem::create_directory(dir);
        // The target need not exist; the link can be read all the same.
        std::filesystem::create_symlink("/dev/ttyUSB7", dir / "COM4");
        QCOMPARE(portDevicePath(4, dir, PortPlatform::Posix).string(), std::string("/dev/ttyUSB7"));
        // Without a COM5 link the fallback counts from zero: port 5 becomes ttyS4.
        QCOMPARE(portDevicePath(5, dir, PortPlatform::Posix).string(), std::string("/dev/ttyS4"));
        // For Windows the links play no part, just the number.
        QCOMPARE(portDevicePath(12, dir, PortPlatform::Windows).string(), std::string("COM12"));
        // QTemporaryDir cannot name it to remove it.
        std::filesystem::remove_all(dir);
#endif
        // Windows needs this prefix from COM10 upwards. Unescaped, the literal has two
        // backslashes, a dot and one more backslash.
        QCOMPARE(windowsDevicePath(12), std::string("\\\\.\\COM12"));
        QCOMPARE(comPortNumber("com7"), std::optional<int>(7));
        QCOMPARE(comPortNumber("COM255"), std::optional<int>(255));
        // The range is 1 to 255, so 0 and 256 fall just outside. "COM04" is refused, which leaves
        // COM4 one spelling apart from letter case.
        for (const char* bad : {"COM0", "COM256", "COM", "COM04", "/dev/ttyS0", "COMx"})
            QVERIFY2(!comPortNumber(bad), bad);
    }
};

QTEST_GUILESS_MAIN(TstSettingsPlace)
#include "tst_settings_place.moc"
