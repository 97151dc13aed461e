// Where the chart window opens beside frmMain: never over it where the screen has room for
// both, frmMain only moved, never resized.
#include "app/live_rain_chart.h"
#include "ui/rain_chart_window.h"

#include <utility>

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
        // Centred on 1280: too little room on either side even at the chart's minimum (300
        // here); frmMain goes to the left edge and the chart takes what is left beside it.
        QTest::newRow("centred on 1280, frmMain to the left edge")
            << QRect(232, 148, 816, 504) << QRect(0, 0, 1280, 800) << QPoint(0, 148)
            << QRect(824, 148, 456, 470) << chart;
        // 1024 wide: no room for both even at the narrowest; the chart covers frmMain's right
        // part, as little of it as its minimum allows.
        QTest::newRow("1024 wide, over frmMain")
            << QRect(104, 132, 816, 504) << QRect(0, 0, 1024, 768) << QPoint(0, 132)
            << QRect(724, 132, 300, 470) << chart;
        // Taller than the screen's free area: as tall as that area.
        QTest::newRow("taller than the screen") << QRect(0, 0, 816, 504) << QRect(0, 0, 1920, 400)
                                                << QPoint(0, 0) << QRect(824, 0, 900, 400) << chart;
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

    // frmMain centred, as it opens, with the chart at its own size and minimum, on the
    // screens the tool meets: where frmMain and the narrowest chart fit side by side, all of
    // frmMain stays in view and uncovered, and the chart lies whole on the screen.
    void keepsFrmMainInView_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("frame"); // frmMain's frame: bare under Xvfb, framed on a desktop
        QTest::addColumn<bool>("beside"); // room for frmMain and the narrowest chart
        const QSize bare(816, 504);
        const QSize framed(832, 543);
        const QList<QSize> screens{{1280, 800},  {1280, 760},  {1366, 768},  {1440, 900},
                                   {1600, 900},  {1920, 1080}, {1920, 1040}, {2560, 1440},
                                   {3840, 2160}, {1280, 1024}, {1024, 768},  {800, 600}};
        for (const QSize& s : screens) {
            for (const auto& [frame, what] :
                 {std::pair{bare, "bare"}, std::pair{framed, "framed"}}) {
                const bool beside = s.width() >= frame.width() + 8 + RainChartWindow::kMinimumWidth;
                QTest::addRow("%dx%d, %s", s.width(), s.height(), what) << s << frame << beside;
            }
        }
    }
    void keepsFrmMainInView() {
        QFETCH(QSize, screen);
        QFETCH(QSize, frame);
        QFETCH(bool, beside);
        // A taskbar along the bottom.
        const QRect free(0, 0, screen.width(), screen.height() - 40);
        QRect main(QPoint(), frame);
        main.moveCenter(free.center());
        const QSize chart(900, 620);
        const WindowPlaces p = placeBeside(main, chart, RainChartWindow::kMinimumWidth, free);
        const QRect movedMain(p.main, frame);
        QVERIFY(free.contains(p.chart));
        QCOMPARE(p.chart.width() >= RainChartWindow::kMinimumWidth, true);
        QVERIFY(p.chart.width() <= chart.width());
        QCOMPARE(movedMain.size(), frame);
        if (beside) {
            QVERIFY(free.contains(movedMain));
            QVERIFY(!movedMain.intersects(p.chart));
        } else {
            // The one case left: the chart over frmMain's right part, frmMain at the left.
            QCOMPARE(p.main.x(), free.x());
            QCOMPARE(p.chart.right(), free.right());
        }
        // 1280 pixels are enough: the narrowest chart was made to fit there.
        if (screen.width() >= 1280)
            QVERIFY(beside);
    }
};

QTEST_GUILESS_MAIN(TstChartPlacement)
#include "tst_chart_placement.moc"
