// The chart beside the real window against the simulated gauge raining over a
// pseudo-terminal: Ctrl+G opens it, and every count the window shows becomes a point.
#include "tests/e2e/linked_peer.h"
#include "ui/rain_chart_window.h"
#include "ui/rain_plot.h"

#include <QApplication>

namespace {

// What has gone out and come in, from the session's own record of the exchanges, so that
// a test can wait until every request sent has its reply in the tool instead of for a
// number of points that a reply still on the line would change.
class ExchangeCount {
public:
    explicit ExchangeCount(ToolInDir& tool)
        : m_port(*tool.port), m_counts(std::make_shared<Counts>()) {
        // Shared with the session's callback, which outlives this object.
        tool.handlers->session().onExchange([counts = m_counts](const ExchangeRecord& r) {
            if (r.direction == ExchangeRecord::Direction::Sent) {
                ++counts->requests;
                counts->expected += r.replyLength;
                counts->threshold = r.replyLength;
            } else if (r.fate != ExchangeRecord::Fate::Waiting) { // waiting: still buffered
                counts->taken += int(r.bytes.size());
            }
        });
    }
    int requests() const { return m_counts->requests; }
    // Every reply to the requests sent so far is in, and none is still to be handled: the
    // simulator answers each data query with one reply of the length the request expects,
    // and bytes left in the buffer below the receive threshold make no reading.
    bool repliesIn() const {
        const int buffered = m_port.inBufferCount();
        return buffered < m_counts->threshold && m_counts->taken + buffered == m_counts->expected;
    }
    QString what() const {
        return QStringLiteral("%1 requests, %2 of %3 bytes taken, %4 in the buffer")
            .arg(m_counts->requests)
            .arg(m_counts->taken)
            .arg(m_counts->expected)
            .arg(m_port.inBufferCount());
    }

private:
    struct Counts {
        int requests = 0;
        int expected = 0; // bytes
        int taken = 0;
        int threshold = 0;
    };
    QtSerialPort& m_port;
    std::shared_ptr<Counts> m_counts;
};

RainChartWindow* chartWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* chart = qobject_cast<RainChartWindow*>(w); chart && chart->isVisible())
            return chart;
    return nullptr;
}
} // namespace

class TstRainChart : public QObject {
    Q_OBJECT
private slots:
    void risingPointsFromTheSimulator() {
        QTemporaryDir dir;
        QVERIFY(writeCommSet(dir.path()));
        LinkedPeer gauge;
        // 20 tips a second, so that every poll or two sees a new count.
        QVERIFY(gauge.start(ZR_SIM_PATH, dir.path(),
                            {"--quiet", "--count", "65500", "--rain", "1200"}));
        ToolInDir tool(dir.path());
        tool.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(tool.window));
        const QImage before = tool.window->grab().toImage();
        QTest::keyClick(tool.window, Qt::Key_G, Qt::ControlModifier);
        RainChartWindow* chart = chartWindow();
        QVERIFY(chart);
        QCOMPARE(chart->windowTitle(), QString("雨量曲线"));
        QCOMPARE(tool.window->grab().toImage(), before); // frmMain as it was

        ExchangeCount exchanges(tool);
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");
        // Past the wrap at 65534: 40 counts and more.
        QTRY_VERIFY_WITH_TIMEOUT(chart->series().size() >= 40 &&
                                     chart->series().level(chart->series().size() - 1) >= 65535 + 5,
                                 8000);
        tool.click("cmdStopOnce");
        // The stop holds: the timer is off, so the requests sent are all there will be; a
        // reply to the last one may still be on the line, and the points are counted once
        // it is in.
        auto* timer2 = tool.window->findChild<QTimer*>("Timer2");
        QVERIFY(timer2);
        QVERIFY(!timer2->isActive());
        QTRY_VERIFY2_WITH_TIMEOUT(exchanges.repliesIn(), qPrintable(exchanges.what()), 5000);
        const int requestsAtStop = exchanges.requests();
        QCOMPARE(tool.text("txtValue(0)"),
                 QString::number(chart->series().count(chart->series().size() - 1)));

        const RainSeries& s = chart->series();
        for (std::size_t i = 1; i < s.size(); ++i)
            QVERIFY2(s.level(i) >= s.level(i - 1), qPrintable(QString::number(i)));
        QVERIFY(s.clears().empty());
        QCOMPARE(s.runStarts().size(), std::size_t(1));
        QVERIFY(s.intensity(s.size() - 1) > 0);

        // What is drawn rises too, up to the newest count.
        chart->redrawNow();
        const auto lines = chart->levelPlot()->lines();
        QCOMPARE(lines.size(), std::size_t(1));
        const QList<QPointF>& line = lines.front();
        QVERIFY(line.size() >= 2);
        for (qsizetype i = 1; i < line.size(); ++i)
            QVERIFY(line[i].y() >= line[i - 1].y() && line[i].x() >= line[i - 1].x());
        QCOMPARE(line.back().y(), s.levelMm(s.size() - 1));
        QVERIFY(chart->control("lblLatest")
                    ->property("text")
                    .toString()
                    .contains(QString::number(s.count(s.size() - 1))));

        // Closing the chart leaves the window working, and the chart still gathering.
        chart->close();
        QVERIFY(tool.window->isVisible());
        QVERIFY(!chartWindow());
        QCOMPARE(exchanges.requests(), requestsAtStop); // nothing went out after the stop
        const std::size_t gathered = s.size();
        tool.click("comDoOnce");
        QCOMPARE(exchanges.requests(), requestsAtStop + 1);
        QTRY_VERIFY2_WITH_TIMEOUT(exchanges.repliesIn(), qPrintable(exchanges.what()), 5000);
        QCOMPARE(s.size(), gathered + 1);
    }

    // Uploads are data readings too; those that came before the chart was first opened
    // are in it when it opens.
    void uploadsBeforeAndAfterOpening() {
        QTemporaryDir dir;
        QVERIFY(writeCommSet(dir.path()));
        LinkedPeer gauge;
        QVERIFY(gauge.start(ZR_SIM_PATH, dir.path(),
                            {"--quiet", "--count", "7", "--rain", "600", "--upload", "50"}));
        ToolInDir tool(dir.path());
        tool.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(tool.window));
        // The gauge rains from its start: which count comes first depends on how soon
        // the window listens, so the chart is compared with the readings the session had
        // (whole frames: a garbled one the window shows, the chart does not take).
        auto readings = std::make_shared<QList<int>>();
        tool.handlers->session().onReading([readings](const Reading& r) {
            if (const auto count = r.rainCount();
                r.kind == ReplyKind::Data && count && r.crcOk && r.block.size() == 11)
                readings->append(*count);
        });
        tool.click("Command1");
        QTRY_VERIFY_WITH_TIMEOUT(readings->size() >= 3 && readings->back() >= 10, 5000);
        QTest::keyClick(tool.window, Qt::Key_G, Qt::ControlModifier);
        RainChartWindow* chart = chartWindow();
        QVERIFY(chart);
        const RainSeries& s = chart->series();
        QCOMPARE(s.size(), std::size_t(readings->size()));
        for (qsizetype i = 0; i < readings->size(); ++i)
            QCOMPARE(int(s.count(std::size_t(i))), readings->at(i));
        QVERIFY(int(s.count(0)) >= 7);
        const std::size_t early = s.size();
        QTRY_VERIFY_WITH_TIMEOUT(s.size() >= early + 10, 5000);
        QVERIFY(s.level(s.size() - 1) > s.level(0));
        QCOMPARE(s.runStarts().size(), std::size_t(1));
        chart->close();
    }
};

QTEST_MAIN(TstRainChart)
#include "tst_rain_chart.moc"
