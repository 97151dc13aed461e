// The .mo reader of the Windows build, over catalogues msgfmt made from files/mo_rows.po (in
// both byte orders) and over damaged copies of them.
#include "cli/output/mo_catalogue.h"

#include <QFile>
#include <QtTest>

#include <optional>
#include <string>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

QByteArray catalogueBytes(const char* path) {
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::optional<std::string> lookUp(const QByteArray& bytes, const std::string& original) {
    const MoCatalogue catalogue(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size()));
    const std::optional<std::string_view> found = catalogue.find(original);
    return found ? std::optional<std::string>(std::string(*found)) : std::nullopt;
}

quint32 word(const QByteArray& bytes, int offset) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<quint8>(bytes[offset + i]);
    return value;
}

void putWord(QByteArray& bytes, int offset, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

} // namespace

class TstMoCatalogue : public QObject {
    Q_OBJECT

    QByteArray m_little;
    QByteArray m_big;

private slots:
    void initTestCase() {
        m_little = catalogueBytes(ZR_MO_LITTLE);
        m_big = catalogueBytes(ZR_MO_BIG);
        QVERIFY2(m_little.size() > 28, ZR_MO_LITTLE);
        QVERIFY2(m_big.size() > 28, ZR_MO_BIG);
        QVERIFY(m_little != m_big);
    }

    void lookUp_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<std::optional<std::string>>("expected");
        using Text = std::optional<std::string>;
        QTest::newRow("found") << "Commands" << Text("命令");
        QTest::newRow("found with placeholders")
            << "%1 is %2 at %3 baud" << Text("%1 为 %2，波特率 %3");
        QTest::newRow("the last in sorted order") << "zz last in order" << Text("最后");
        QTest::newRow("an original with a byte above 0x7f")
            << QStringLiteral("Ärger with a byte above 0x7f") << Text("高位字节");
        QTest::newRow("missing") << "not in the catalogue" << Text();
        QTest::newRow("a prefix of an original is missing") << "Command" << Text();
        QTest::newRow("an original and more is missing") << "Commandsx" << Text();
        QTest::newRow("empty translation: missing") << "left untranslated" << Text();
        // msgfmt leaves fuzzy entries out unless told to keep them.
        QTest::newRow("fuzzy: missing") << "a fuzzy one" << Text();
        QTest::newRow("plural: its first form") << "a tip" << Text("一斗");
        QTest::newRow("plural's second id is no original") << "%1 tips" << Text();
    }
    void lookUp() {
        QFETCH(QString, original);
        QFETCH(std::optional<std::string>, expected);
        const std::string key = original.toStdString();
        QCOMPARE(::lookUp(m_little, key), expected);
        QCOMPARE(::lookUp(m_big, key), expected);
    }

    // Every truncation of the catalogue, and damaged tables: a miss at worst, never a read
    // outside the bytes (the sanitizer build shows one as a failure).
    void truncatedNeverReadsPastTheEnd() {
        for (int size = 0; size <= m_little.size(); ++size) {
            // A copy of exactly size bytes, so that the sanitizer sees the end.
            const QByteArray part(m_little.constData(), size);
            const std::optional<std::string> found = ::lookUp(part, "zz last in order");
            QVERIFY2(!found || *found == "最后", qPrintable(QString::number(size)));
        }
    }

    void damaged_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<quint32>("value");
        // Header words: magic 0, revision 4, count 8, originals 12, translations 16.
        QTest::newRow("wrong magic") << 0 << quint32(0x12345678);
        QTest::newRow("a later major revision") << 4 << quint32(0x00020000);
        QTest::newRow("count past the end") << 8 << quint32(0x10000000);
        QTest::newRow("count that wraps 32 bits") << 8 << quint32(0xffffffff);
        QTest::newRow("originals' table past the end") << 12 << quint32(0xfffffff0);
        QTest::newRow("translations' table past the end") << 16 << quint32(0xfffffff0);
    }
    void damaged() {
        QFETCH(int, offset);
        QFETCH(quint32, value);
        QByteArray bytes = m_little;
        putWord(bytes, offset, value);
        QCOMPARE(::lookUp(bytes, "Commands"), std::nullopt);
        const MoCatalogue catalogue(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size()));
        QVERIFY(catalogue.empty());
    }

    // Every string entry in turn made to lead outside the bytes, or to lack its NUL: each
    // lookup is then a miss or still the right text, never another text.
    void damagedEntries() {
        const std::vector<std::pair<std::string, std::string>> known{
            {"Commands", "命令"}, {"zz last in order", "最后"}, {"a tip", "一斗"}};
        const int count = static_cast<int>(word(m_little, 8));
        QVERIFY(count >= 4);
        for (int i = 0; i < count; ++i)
            for (int table :
                 {static_cast<int>(word(m_little, 12)), static_cast<int>(word(m_little, 16))}) {
                const int entry = table + 8 * i;
                const quint32 length = word(m_little, entry);
                const std::vector<std::pair<int, quint32>> changes{
                    {entry, 0x7fffffff},
                    {entry, 0xffffffff},
                    {entry, length + 1},
                    {entry + 4, quint32(m_little.size())},
                    {entry + 4, 0xfffffffc}};
                for (const auto& [offset, value] : changes) {
                    QByteArray bytes = m_little;
                    putWord(bytes, offset, value);
                    for (const auto& [original, translation] : known) {
                        const std::optional<std::string> found = ::lookUp(bytes, original);
                        QVERIFY2(!found || *found == translation,
                                 qPrintable(QStringLiteral("entry %1, %2")
                                                .arg(i)
                                                .arg(QString::fromStdString(original))));
                    }
                }
            }
    }

    // The translation of "Commands" one byte longer: what follows is no NUL, so no text.
    void translationWithoutItsNul() {
        const int count = static_cast<int>(word(m_little, 8));
        const int originals = static_cast<int>(word(m_little, 12));
        const int translations = static_cast<int>(word(m_little, 16));
        int index = -1;
        for (int i = 0; i < count; ++i) {
            const quint32 offset = word(m_little, originals + 8 * i + 4);
            if (QByteArray(m_little.constData() + offset) == "Commands")
                index = i;
        }
        QVERIFY(index >= 0);
        QByteArray bytes = m_little;
        const int entry = translations + 8 * index;
        putWord(bytes, entry, word(m_little, entry) + 1);
        QCOMPARE(::lookUp(bytes, "Commands"), std::nullopt);
        QCOMPARE(::lookUp(bytes, "zz last in order"), std::optional<std::string>("最后"));
    }

    void emptyCatalogue() {
        const MoCatalogue none;
        QVERIFY(none.empty());
        QCOMPARE(none.find("Commands"), std::nullopt);
        const MoCatalogue null(nullptr, 100);
        QCOMPARE(null.find("Commands"), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(TstMoCatalogue)
#include "tst_mo_catalogue.moc"
