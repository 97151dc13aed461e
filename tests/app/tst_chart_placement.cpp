// Where the chart window opens beside frmMain: never over it where the screen has room for
// both, frmMain only moved, never resized.
#include "app/live_rain_chart.h"

#include <QtTest>

class TstChartPlacement : public QObject {
    Q_OBJECT
private slots:
    void places_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<QRect>("chart");
        const QSize chart(900, 470);
        QTest::addColumn<QSize>("size");
        QTest::newRow("room on the right") << QRect(0, 100, 816, 504) << QRect(0, 0, 1920, 1080)
                                           << QPoint(0, 100) << QRect(824, 100, 900, 470) << chart;
        QTest::newRow("room on the left") << QRect(1000, 100, 816, 504) << QRect(0, 0, 1920, 1080)
                                          << QPoint(1000, 100) << QRect(92, 100, 900, 470) << chart;
        // Centred on 1920: 552 free on each side, too little for 900; both fit side by side.
        QTest::newRow("centred on 1920, side by side")
            << QRect(552, 288, 816, 504) << QRect(0, 0, 1920, 1080) << QPoint(98, 288)
            << QRect(922, 288, 900, 470) << chart;
        // 1280 wide: the chart takes the wider side, as wide as it is.
        QTest::newRow("1280 wide: narrowed on the right")
            << QRect(100, 100, 816, 504) << QRect(0, 0, 1280, 800) << QPoint(100, 100)
            << QRect(924, 100, 356, 470) << chart;
        // Centred on 1280: no room beside it even at the chart's minimum (300 here); frmMain
        // goes to the left edge, the chart at its narrowest to the right, whole on the screen.
        QTest::newRow("centred on 1280, over frmMain")
            << QRect(232, 148, 816, 504) << QRect(0, 0, 1280, 800) << QPoint(0, 148)
            << QRect(980, 148, 300, 470) << chart;
        // A chart taller than the space below frmMain's top goes up, not off the screen.
        QTest::newRow("low on the screen") << QRect(0, 700, 816, 504) << QRect(0, 0, 1920, 1080)
                                           << QPoint(0, 700) << QRect(824, 609, 900, 470) << chart;
    }
    void places() {
        QFETCH(QRect, main);
        QFETCH(QRect, screen);
        QFETCH(QPoint, mainAt);
        QFETCH(QRect, chart);
        QFETCH(QSize, size);
        const WindowPlaces p = placeBeside(main, size, 300, screen);
        QCOMPARE(p.main, mainAt);
        QCOMPARE(p.chart, chart);
        QVERIFY(screen.contains(p.chart));
        const QRect movedMain(p.main, main.size());
        if (main.width() + 8 + size.width() <= screen.width())
            QVERIFY(!movedMain.intersects(p.chart));
    }
};

QTEST_GUILESS_MAIN(TstChartPlacement)
#include "tst_chart_placement.moc"
