// The values the command line takes, read as the rules say: batch's address lists and the
// decimals of the pour options.
#include "cli/option_rules.h"

#include <QtTest>

#include <optional>
#include <vector>

using Addresses = std::optional<std::vector<int>>;
Q_DECLARE_METATYPE(Addresses)
Q_DECLARE_METATYPE(std::optional<double>)

class TstOptionValues : public QObject {
    Q_OBJECT
private slots:
    void addressList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Addresses>("addresses");
        const Addresses none;
        std::vector<int> all;
        for (int a = 1; a <= 35; ++a)
            all.push_back(a);
        QTest::newRow("35, the last") << "35" << Addresses{{35}};
        QTest::newRow("34-35") << "34-35" << Addresses{{34, 35}};
        QTest::newRow("1-35, every one") << "1-35" << Addresses{all};
        QTest::newRow("9,2,4-5 in the order given") << "9,2,4-5" << Addresses{{9, 2, 4, 5}};
        QTest::newRow("3,3 twice") << "3,3" << none;
        QTest::newRow("2-4,3 twice through a range") << "2-4,3" << none;
        QTest::newRow("0, the broadcast") << "0" << none;
        QTest::newRow("36") << "36" << none;
        QTest::newRow("30-36") << "30-36" << none;
        QTest::newRow("5-3 backwards") << "5-3" << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("2, with nothing after") << "2," << none;
    }
    void addressList() {
        QFETCH(QString, text);
        QFETCH(Addresses, addresses);
        QCOMPARE(option_rules::parseAddresses(text.toStdString(), option_rules::kLastBatchAddress),
                 addresses);
    }

    void decimal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");
        const std::optional<double> none;
        QTest::newRow("157.08") << "157.08" << std::optional<double>(157.08);
        QTest::newRow("12") << "12" << std::optional<double>(12.0);
        QTest::newRow("-0.5") << "-0.5" << std::optional<double>(-0.5);
        QTest::newRow("0x10, hex") << "0x10" << none;
        QTest::newRow("1e3, an exponent") << "1e3" << none;
        QTest::newRow("inf") << "inf" << none;
        QTest::newRow(" 1, a blank") << " 1" << none;
        QTest::newRow("1,5, a comma") << "1,5" << none;
    }
    void decimal() {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, value);
        QCOMPARE(option_rules::parseDecimal(text.toStdString()), value);
    }
};

QTEST_GUILESS_MAIN(TstOptionValues)
#include "tst_option_values.moc"
