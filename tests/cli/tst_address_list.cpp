// --addresses as every command reads it: lists and ranges, each address once, and a refusal
// that names the word at fault (the message CLI11 shows after the option's name).
#include "cli/option_rules.h"

#include <QTest>

Q_DECLARE_METATYPE(std::vector<int>)

class TstAddressList : public QObject {
    Q_OBJECT

private slots:
    void taken_data();
    void taken();
    void refused_data();
    void refused();
};

void TstAddressList::taken_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("last");
    QTest::addColumn<std::vector<int>>("addresses");
    QTest::newRow("1") << "1" << 247 << std::vector<int>{1};
    QTest::newRow("247, the last gauge") << "247" << 247 << std::vector<int>{247};
    QTest::newRow("order kept: 9,2,5") << "9,2,5" << 247 << std::vector<int>{9, 2, 5};
    QTest::newRow("range and list: 1-5,7") << "1-5,7" << 247 << std::vector<int>{1, 2, 3, 4, 5, 7};
    QTest::newRow("one-address range: 4-4") << "4-4" << 35 << std::vector<int>{4};
    QTest::newRow("leading zeros are decimal: 010") << "010" << 35 << std::vector<int>{10};
    QTest::newRow("batch's last: 30-35")
        << "30-35" << 35 << std::vector<int>{30, 31, 32, 33, 34, 35};
}

void TstAddressList::taken() {
    QFETCH(QString, text);
    QFETCH(int, last);
    QFETCH(std::vector<int>, addresses);
    const auto read = option_rules::readAddresses(text.toStdString(), last);
    QCOMPARE(QString::fromStdString(read.problem), QString());
    QCOMPARE(read.addresses, addresses);
    QCOMPARE(option_rules::parseAddresses(text.toStdString(), last), addresses);
    std::string typed = text.toStdString();
    QCOMPARE(QString::fromStdString(option_rules::addresses(last)(typed)), QString());
}

void TstAddressList::refused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("message"); // what the validator says, whole
    QTest::newRow("0") << "0" << 247 << "0: addresses are 1 to 247";
    QTest::newRow("248 past the last gauge")
        << "1,248" << 247 << "1,248: 248: addresses are 1 to 247";
    QTest::newRow("36 past batch's last") << "2,36" << 35 << "2,36: 36: addresses are 1 to 35";
    QTest::newRow("range just past the end: 30-36")
        << "30-36" << 35 << "30-36: addresses are 1 to 35";
    QTest::newRow("range past the end: 30-40") << "30-40" << 35 << "30-40: addresses are 1 to 35";
    QTest::newRow("range from 0: 0-3") << "0-3,5" << 35 << "0-3,5: 0-3: addresses are 1 to 35";
    QTest::newRow("repeated: 1,5,1") << "1,5,1" << 247 << "1,5,1: 1: each address once";
    QTest::newRow("repeated inside a range: 1-5,3")
        << "1-5,3" << 247 << "1-5,3: 3: each address once";
    QTest::newRow("overlapping ranges: 1-3,2-4")
        << "1-3,2-4" << 247 << "1-3,2-4: 2: each address once";
    QTest::newRow("downward range: 5-2")
        << "1,5-2" << 247 << "1,5-2: 5-2: a range goes from low to high, as 2-5";
    QTest::newRow("empty") << "" << 247 << "'': not an address; addresses are 1 to 247, as 1-5,7";
    QTest::newRow("empty item: 1,,2")
        << "1,,2" << 247 << "1,,2: '': not an address; addresses are 1 to 247, as 1-5,7";
    QTest::newRow("trailing comma: 1,")
        << "1," << 247 << "1,: '': not an address; addresses are 1 to 247, as 1-5,7";
    QTest::newRow("negative: -3") << "-3" << 247
                                  << "-3: not an address; addresses are 1 to 247, as 1-5,7";
    QTest::newRow("two dashes: 1-2-3")
        << "1-2-3" << 247 << "1-2-3: not an address; addresses are 1 to 247, as 1-5,7";
    QTest::newRow("blank: 1, 2") << "1, 2" << 247
                                 << "1, 2:  2: not an address; addresses are 1 to 247, as 1-5,7";
    QTest::newRow("word: 1,two") << "1,two" << 247
                                 << "1,two: two: not an address; addresses are 1 to 247, as 1-5,7";
    QTest::newRow("beyond long: 99999999999999999999")
        << "99999999999999999999" << 247
        << "99999999999999999999: not an address; addresses are 1 to 247, as 1-5,7";
}

void TstAddressList::refused() {
    QFETCH(QString, text);
    QFETCH(int, last);
    QFETCH(QString, message);
    std::string typed = text.toStdString();
    QCOMPARE(QString::fromStdString(option_rules::addresses(last)(typed)), message);
    QVERIFY(!option_rules::parseAddresses(text.toStdString(), last));
    QVERIFY(option_rules::readAddresses(text.toStdString(), last).addresses.empty());
}

QTEST_GUILESS_MAIN(TstAddressList)
#include "tst_address_list.moc"
