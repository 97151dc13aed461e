// The chart window as the operator uses it: what it draws of the counts it is given, the
// range buttons, wheel and drag, following, the two exports and opening a log.
#include "core/protocol/crc16.h"
#include "core/rain/iso_time.h"
#include "core/session/exchange_record.h"
#include "tests/support/rain_log.h"
#include "ui/rain_chart_window.h"
#include "ui/rain_plot.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kStart = 1'777'600'000'000;

class GivenPaths : public PathChooser {
public:
    QString open;
    QString save;
    QString openPath(QWidget*, const QString&, const QString&) override { return open; }
    QString savePath(QWidget*, const QString&, const QString&, const QString&) override {
        return save;
    }
};

QString labelText(const RainChartWindow& w, const char* name) {
    return qobject_cast<QLabel*>(w.control(name))->text();
}

void click(const RainChartWindow& w, const char* name) {
    auto* b = qobject_cast<QAbstractButton*>(w.control(name));
    QVERIFY2(b, name);
    QTest::mouseClick(b, Qt::LeftButton);
}

QByteArray logOf(const QList<int>& counts) {
    return rainLogOf(counts, kStart);
}

} // namespace

class TstRainChartWindow : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_window = std::make_unique<RainChartWindow>(m_paths);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void drawsCountsWithClearsAndGaps() {
        const int counts[] = {100, 101, 103, 0xFFFF, 104, 106, 0, 1, 3};
        for (int i = 0; i < 9; ++i)
            m_window->addCount(kStart + i * 1000, std::uint16_t(counts[i]));
        m_window->redrawNow();
        const auto level = m_window->levelPlot()->lines();
        // Broken by the no value and by the clear.
        QCOMPARE(level.size(), std::size_t(3));
        QCOMPARE(level[0].size(), 3);
        QCOMPARE(level[2].back(), QPointF(double(kStart + 8000), 0.6000000000000001));
        QCOMPARE(m_window->levelPlot()->marks(), (std::vector<std::int64_t>{kStart + 6000}));
        QCOMPARE(m_window->intensityPlot()->lines().size(), std::size_t(2));
        for (const auto& line : level)
            for (const QPointF& p : line)
                QVERIFY(p.y() < 30); // never 65535 x 0.2 mm
        QVERIFY(labelText(*m_window, "lblLatest").startsWith("最新：0.6 mm（计数 3，"));
        // Rain in view: 100 -> 106 is 1.2 mm, and 3 counts after the clear.
        QCOMPARE(labelText(*m_window, "lblViewTotal"), QString("本视图雨量：1.8 mm"));
        QVERIFY(labelText(*m_window, "lblPeak").startsWith("最大雨强："));
        // Following: the newest point at the right edge of ten minutes.
        QCOMPARE(m_window->viewTo(), kStart + 8000);
        QCOMPARE(m_window->viewTo() - m_window->viewFrom(), 10 * 60'000);
    }

    // The level axis starts at 0 mm at the lowest: rain is never negative, and a curve
    // that starts at or near 0 keeps its foot on the axis.
    void levelAxisNeverBelowZero_data() {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<double>("lowest"); // the lowest the axis may start
        QTest::newRow("no rain at 0") << QList<int>{0, 0, 0} << 0.0;
        QTest::newRow("rain from 0") << QList<int>{0, 1, 2} << 0.0;
        QTest::newRow("a clear to 0") << QList<int>{500, 501, 0, 1} << 0.0;
        QTest::newRow("rain from 100 mm") << QList<int>{500, 501, 502} << 90.0;
    }
    void levelAxisNeverBelowZero() {
        QFETCH(QList<int>, counts);
        QFETCH(double, lowest);
        for (qsizetype i = 0; i < counts.size(); ++i)
            m_window->addCount(kStart + i * 1000, std::uint16_t(counts[i]));
        m_window->redrawNow();
        const QValueAxis* axis = m_window->levelPlot()->valueAxis();
        QVERIFY2(axis->min() >= 0.0, qPrintable(QString::number(axis->min())));
        QVERIFY2(axis->min() >= lowest, qPrintable(QString::number(axis->min())));
        // And every point drawn lies within the axis.
        for (const auto& line : m_window->levelPlot()->lines())
            for (const QPointF& p : line)
                QVERIFY(p.y() >= axis->min() && p.y() <= axis->max());
    }

    // Files that are no regular file are refused at once, with what they are, and never
    // read or waited on: a FIFO nobody writes to would hold the open, a device never ends.
    void refusesFilesThatAreNotRegular_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO nobody writes to") << "fifo";
        QTest::newRow("/dev/zero, which never ends") << "/dev/zero";
        QTest::newRow("/dev/null") << "/dev/null";
        QTest::newRow("a directory") << "dir";
    }
    void refusesFilesThatAreNotRegular() {
#ifndef Q_OS_UNIX
        QSKIP("FIFOs and device files as POSIX has them");
#else
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = kind;
        if (kind == "fifo") {
            path = dir.filePath("rain.csv");
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == "dir") {
            path = dir.filePath("rain");
            QVERIFY(QDir().mkdir(path));
        }
        // Should the open wait on the FIFO after all, a writer comes after 10 s and ends
        // the wait, so that the test fails instead of hanging.
        std::atomic<bool> done{false};
        std::thread release([&] {
            for (int i = 0; i < 1000 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!done && kind == "fifo") {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        });
        QElapsedTimer took;
        took.start();
        QSignalSpy read(m_window.get(), &RainChartWindow::logRead);
        m_window->openLog(path);
        const qint64 ms = took.elapsed();
        done = true;
        release.join();
        QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));
        // Told at once, nothing read.
        QCOMPARE(read.count(), 1);
        QVERIFY2(m_window->statusText().startsWith("无法打开") &&
                     m_window->statusText().contains("不是普通文件"),
                 qPrintable(m_window->statusText()));
        QCOMPARE(m_window->series().size(), std::size_t(0));
#endif
    }

    // A live point comes with a reply that frmMain has yet to paint: it is drawn a frame
    // later at the soonest, and the points of a burst just after a redraw all in one.
    void livePointsAreDrawnLaterTogether() {
        m_window->addCount(kStart, 100);
        m_window->redrawNow();
        QSignalSpy redrawn(m_window.get(), &RainChartWindow::redrawn);
        QElapsedTimer since;
        since.start();
        for (int i = 1; i <= 20; ++i)
            m_window->addCount(kStart + i * 50, std::uint16_t(100 + i));
        QTRY_COMPARE_WITH_TIMEOUT(redrawn.count(), 1, 5000);
        QVERIFY2(since.elapsed() >= 15, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(m_window->levelPlot()->lines().front().back().x(), double(kStart + 1000));
        // The operator's choice is drawn at once.
        click(*m_window, "cmdRange1Hour");
        QCOMPARE(redrawn.count(), 2);
    }

    void rangesWheelDragAndFollow() {
        for (int i = 0; i < 7200; ++i)
            m_window->addCount(kStart + i * 1000, std::uint16_t(i / 10));
        const qint64 newest = kStart + 7199 * 1000;
        click(*m_window, "cmdRange1Hour");
        QCOMPARE(m_window->viewTo() - m_window->viewFrom(), 3'600'000);
        click(*m_window, "cmdRangeAll");
        QCOMPARE(m_window->viewFrom(), kStart);
        QCOMPARE(m_window->viewTo(), newest);

        RainPlot* plot = m_window->levelPlot();
        const QPoint middle(plot->plotLeft() + plot->plotWidth() / 2, plot->height() / 2);
        // Following, the wheel keeps the newest point at the right edge.
        QWheelEvent in(middle, plot->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot->viewport(), &in);
        QCOMPARE(m_window->viewTo(), newest);
        QCOMPARE(m_window->viewTo() - m_window->viewFrom(), qint64(7199 * 1000 * 0.8 + 0.5));

        // Dragging to the right shows earlier rain and stops following.
        const qint64 from = m_window->viewFrom();
        QTest::mousePress(plot->viewport(), Qt::LeftButton, {}, middle);
        QTest::mouseMove(plot->viewport(), middle + QPoint(100, 0));
        QTest::mouseRelease(plot->viewport(), Qt::LeftButton, {}, middle + QPoint(100, 0));
        QVERIFY(!m_window->following());
        QVERIFY(!qobject_cast<QCheckBox*>(m_window->control("chkFollow"))->isChecked());
        QVERIFY(m_window->viewFrom() < from);
        const qint64 pannedTo = m_window->viewTo();
        QVERIFY(pannedTo < newest);
        m_window->addCount(newest + 1000, 720);
        m_window->redrawNow();
        QCOMPARE(m_window->viewTo(), pannedTo); // the view stays where it was put

        // Not following, the wheel zooms about the pointer.
        const qint64 span = m_window->viewTo() - m_window->viewFrom();
        const qint64 atPointer = m_window->viewFrom() + span / 2;
        QWheelEvent out(middle, plot->mapToGlobal(middle), {}, {0, -240}, Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot->viewport(), &out);
        const qint64 wider = m_window->viewTo() - m_window->viewFrom();
        QVERIFY(wider > span);
        const qint64 pointerAfter =
            m_window->viewFrom() + wider * (middle.x() - plot->plotLeft()) / plot->plotWidth();
        QVERIFY(qAbs(pointerAfter - atPointer) < span / 50);

        QTest::mouseClick(m_window->control("chkFollow"), Qt::LeftButton);
        QVERIFY(m_window->following());
        QCOMPARE(m_window->viewTo(), newest + 1000);
    }

    void exportsImageAndData() {
        for (int i = 0; i < 300; ++i)
            m_window->addCount(kStart + i * 1000, std::uint16_t(200 + i / 3));
        m_window->redrawNow();
        QTemporaryDir dir;
        m_paths.save = dir.filePath("chart"); // the suffix is added
        click(*m_window, "cmdExportImage");
        QImage image(dir.filePath("chart.png"));
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), m_window->control("chartArea")->size() *
                                   m_window->control("chartArea")->devicePixelRatioF());
        QVERIFY(m_window->statusText().contains("chart.png"));

        QSignalSpy exported(m_window.get(), &RainChartWindow::exported);
        m_paths.save = dir.filePath("points.csv");
        click(*m_window, "cmdExportData");
        QVERIFY(exported.wait(5000));
        QFile f(dir.filePath("points.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QString("time,count,mm,mm_per_min"));
        QCOMPARE(lines.size(), 301);
        const QStringList last = lines.last().split(',');
        const QDateTime t = QDateTime::fromString(last[0], Qt::ISODateWithMs);
        QCOMPARE(t.toMSecsSinceEpoch(), kStart + 299 * 1000);
        QCOMPARE(t.offsetFromUtc(), QDateTime::fromMSecsSinceEpoch(kStart).offsetFromUtc());
        QCOMPARE(last[1], QString("299"));
        QCOMPARE(last[2], QString("59.8"));
        QVERIFY(m_window->statusText().contains("300"));

        m_paths.save = dir.filePath("no/such/dir/points.csv");
        click(*m_window, "cmdExportData");
        QVERIFY(m_window->statusText().startsWith("无法写入"));
    }

    void opensLogsAndRefusesOtherFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("status");
        QTest::newRow("a log") << logOf({5, 6, 8, 0xFFFF, 9, 10}) << 5 << "记录 x.csv：6 个读数";
        QTest::newRow("the export of a chart")
            << QByteArray("time,count,mm,mm_per_min\n2026-05-01T09:46:40.000+08:00,1,0.2,0\n") << 0
            << "x.csv 不是交换记录文件";
        QTest::newRow("a log without data")
            << QByteArray::fromStdString(exchangeLogHeader()) << 0 << "记录 x.csv 中没有雨量读数";
        // What is read but not drawn is said.
        QTest::newRow("a log whose last line has no line feed")
            << logOf({5, 6, 8, 0xFFFF, 9, 10}).chopped(1) << 5 << "记录 x.csv：6 个读数";
        QByteArray longLine = logOf({5, 6, 8, 0xFFFF, 9, 10});
        longLine.insert(longLine.indexOf('\n') + 1, QByteArray(100'000, 'x') + '\n');
        QTest::newRow("a log with a line too long")
            << longLine << 5 << "记录 x.csv：6 个读数；1 行超过 64 KiB，已跳过";
        QTest::newRow("a log with no reading but a line too long")
            << QByteArray::fromStdString(exchangeLogHeader()) + QByteArray(70'000, '\0') + '\n'
            << 0 << "记录 x.csv 中没有雨量读数（寄存器 0 的数据应答）；1 行超过 64 KiB，已跳过";
        QByteArray wild = logOf({5, 6, 8, 0xFFFF, 9, 10});
        const QByteArray day = isoTime(kStart + 2000, 480).substr(0, 10).c_str();
        // The first reply's date (its request's line comes first).
        wild.replace(wild.indexOf(day, wild.indexOf(day) + 1), day.size(), "9999-12-31");
        QByteArray onlyWild = logOf({5});
        onlyWild.replace(onlyWild.indexOf(day, onlyWild.indexOf(day) + 1), day.size(),
                         "9999-12-31");
        QTest::newRow("a log whose one reading is from the year 9999")
            << onlyWild << 0 << "记录 x.csv：1 个读数；1 个读数的时间在将来，未画出";
        QTest::newRow("a log with a reading from the year 9999")
            << wild << 4 << "记录 x.csv：6 个读数；1 个读数的时间在将来，未画出";
        // A gauge at 9600 read at 19200: the window showed the block, the log kept it.
        QByteArray garbled = logOf({5, 6, 8, 0xFFFF, 9, 10});
        const qsizetype reply8 = garbled.indexOf(" 01 03 06 00 08 ");
        garbled.replace(reply8, 16, " 06 1E 18 00 98 ");
        garbled.replace(garbled.indexOf(",ok,", reply8), 4, ",bad,");
        QTest::newRow("a log with a garbled block")
            << garbled << 4
            << "记录 x.csv：5 个读数；1 个数据块不是有效应答（地址、功能码、长度或 CRC "
               "不符），未计入";
    }

    void opensLogsAndRefusesOtherFiles() {
        QFETCH(QByteArray, content);
        QFETCH(int, points);
        QFETCH(QString, status);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("x.csv"), content));
        m_paths.open = dir.filePath("x.csv");
        click(*m_window, "cmdOpenRecord");
        // A window of its own for the record; the live one stays as it was.
        auto* record = m_window->findChild<RainChartWindow*>();
        QVERIFY(record);
        QVERIFY(record->isWindow());
        QCOMPARE(record->windowTitle(), QString("雨量曲线 — x.csv"));
        QSignalSpy read(record, &RainChartWindow::logRead);
        QVERIFY(read.count() > 0 || read.wait(5000));
        QCOMPARE(int(record->series().size()), points);
        QVERIFY2(record->statusText().startsWith(status), qPrintable(record->statusText()));
        // A record that gives no point is told in red, whatever the reason.
        const auto* label = qobject_cast<QLabel*>(record->control("lblStatus"));
        QVERIFY(label);
        QCOMPARE(label->styleSheet().contains("color"), points == 0);
        QCOMPARE(m_window->series().size(), std::size_t(0));
        if (points > 0) {
            // All of it, and at least the shortest span.
            QCOMPARE(record->viewTo(), kStart + 5000);
            QCOMPARE(record->viewFrom(), kStart + 5000 - 10'000);
            QCOMPARE(record->levelPlot()->lines().size(), std::size_t(2));
        }
        record->close();
        QTRY_VERIFY(!m_window->findChild<RainChartWindow*>());
    }

    void missingFile() {
        m_window->openLog("/nonexistent/rain.csv");
        QVERIFY(m_window->statusText().startsWith("无法打开"));
    }

    void cancelledDialogsChangeNothing() {
        m_paths.save.clear();
        m_paths.open.clear();
        click(*m_window, "cmdExportImage");
        click(*m_window, "cmdExportData");
        click(*m_window, "cmdOpenRecord");
        QCOMPARE(m_window->statusText(), QString());
        QVERIFY(!m_window->findChild<RainChartWindow*>());
    }

    // The three figures above the plot, at the narrowest the window goes and wider: each
    // whole, none over another, all inside the chart and above the plot.
    void figuresFitWithoutOverlapping_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("corrected");
        QTest::newRow("narrowest") << 0 << false;
        QTest::newRow("703, the narrowest before the figures wrapped") << 703 << false;
        QTest::newRow("900, as it opens") << 900 << false;
        // The rain in view says both totals then, the longest figure.
        QTest::newRow("narrowest, corrected") << 0 << true;
        QTest::newRow("900, corrected") << 900 << true;
    }
    void figuresFitWithoutOverlapping() {
        QFETCH(int, width);
        QFETCH(bool, corrected);
        if (corrected)
            m_window->setCorrection({1.1, 1.05, 0.1, 100.0, "test"});
        // Figures as long as they get: a count near the top, a sharp peak, and a view of more
        // than a day, whose times carry the date.
        m_window->addCount(kStart, 0);
        m_window->addCount(kStart + 60'000, 65000);
        m_window->addCount(kStart + 2 * 24 * 3'600'000, 65534);
        click(*m_window, "cmdRangeAll");
        m_window->redrawNow();
        QVERIFY(labelText(*m_window, "lblLatest").contains("13106.8 mm"));
        QVERIFY(labelText(*m_window, "lblPeak").contains(" mm/min"));
        QCOMPARE(labelText(*m_window, "lblViewTotal").contains("修正后"), corrected);
        const int narrowest =
            std::max(m_window->minimumWidth(), m_window->minimumSizeHint().width());
        const int w = width ? std::max(width, narrowest) : narrowest;
        m_window->resize(w, 620);
        // What the event loop does next: the chart area's layout, then the window's, which
        // the area's new height asks for.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(m_window->width(), w);

        const QWidget* area = m_window->control("chartArea");
        const QWidget* plot = m_window->control("plotLevel");
        QVERIFY(area && plot);
        const int plotTop = plot->mapTo(area, QPoint(0, 0)).y();
        QList<QRect> shown;
        for (const char* name : {"lblLatest", "lblViewTotal", "lblPeak"}) {
            const auto* label = qobject_cast<const QLabel*>(m_window->control(name));
            QVERIFY2(label, name);
            const QRect r(label->mapTo(area, QPoint(0, 0)), label->size());
            QVERIFY2(label->width() >= label->sizeHint().width(), name); // not cut short
            QVERIFY2(area->rect().contains(r), name);
            QVERIFY2(r.bottom() < plotTop, name);
            for (const QRect& other : std::as_const(shown))
                QVERIFY2(!r.intersects(other), name);
            shown.append(r);
        }
    }

    // The times under the axis: whole inside the plot at any width, none over another, at
    // round times (17:32, not 17:30:38), for each range button.
    void timeLabelsWholeAndRound_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("range");
        QTest::addColumn<qint64>("round"); // every label's time is a multiple of this
        QTest::addColumn<bool>("endsOnATick");
        for (const int width : {0, 448, 900, 1280}) {
            const auto name = [width](const char* range) {
                return QByteArray::number(width) + " wide, " + range;
            };
            QTest::newRow(name("10 min")) << width << "cmdRange10Min" << qint64(60'000) << false;
            QTest::newRow(name("1 h")) << width << "cmdRange1Hour" << qint64(5 * 60'000) << false;
            QTest::newRow(name("24 h")) << width << "cmdRange24Hours" << qint64(3'600'000) << false;
            QTest::newRow(name("3 days")) << width << "cmdRangeAll" << qint64(3'600'000) << false;
            QTest::newRow(name("3 days to midnight"))
                << width << "cmdRangeAll" << qint64(3'600'000) << true;
            QTest::newRow(name("10 min to midnight"))
                << width << "cmdRange10Min" << qint64(60'000) << true;
        }
    }
    void timeLabelsWholeAndRound() {
        QFETCH(int, width);
        QFETCH(QString, range);
        QFETCH(qint64, round);
        // Readings every 10 s for three days, the newest at an odd second, or, for the
        // rows that end on a round time, at local midnight: a tick at the right edge.
        QFETCH(bool, endsOnATick);
        const QDateTime midnight(
            QDateTime::fromMSecsSinceEpoch(kStart).date().addDays(4).startOfDay());
        const qint64 first =
            endsOnATick ? midnight.toMSecsSinceEpoch() - 3 * 24 * 3'600'000 : kStart + 38'000;
        for (qint64 t = first; t <= first + 3 * 24 * 3'600'000; t += 10'000)
            m_window->addCount(t, std::uint16_t((t - first) / 600'000 % 60000));
        const int narrowest =
            std::max(m_window->minimumWidth(), m_window->minimumSizeHint().width());
        m_window->resize(std::max(width, narrowest), 620);
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        click(*m_window, range.toLatin1().constData());
        const RainPlot* plot = m_window->intensityPlot();
        const std::vector<RainPlot::TimeLabel> labels = plot->timeLabels();
        QVERIFY2(labels.size() >= 2, qPrintable(QString::number(labels.size())));
        const qint64 offset = QDateTime::fromMSecsSinceEpoch(first).offsetFromUtc() * 1000LL;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const RainPlot::TimeLabel& l = labels[i];
            QVERIFY2(plot->rect().contains(l.box), qPrintable(l.text));
            QVERIFY2(QFontMetrics(plot->font()).horizontalAdvance(l.text) > 0, qPrintable(l.text));
            QCOMPARE((l.timeMs + offset) % round, 0);
            QVERIFY(l.timeMs >= m_window->viewFrom() && l.timeMs <= m_window->viewTo());
            if (i > 0)
                QVERIFY2(l.box.left() > labels[i - 1].box.right(), qPrintable(l.text));
        }
        // The labels say the times they stand at.
        const QString last = labels.back().text;
        QVERIFY2(!last.contains(QChar(0x2026)), qPrintable(last));
        QVERIFY2(QDateTime::fromMSecsSinceEpoch(labels.back().timeMs)
                         .toString("MM-dd HH:mm:ss")
                         .contains(last) ||
                     QDateTime::fromMSecsSinceEpoch(labels.back().timeMs)
                         .toString("MM-dd HH:mm")
                         .contains(last),
                 qPrintable(last));
    }

    // A window that becomes a record's counts only the record's blocks not taken.
    void aRecordCountsItsOwnBlocksNotTaken() {
        m_window->addNotTaken(2);
        QCOMPARE(labelText(*m_window, "lblNotTaken"), QStringLiteral("未计入：2 个无效数据块"));
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("x.csv"), logOf({5, 6})));
        QSignalSpy read(m_window.get(), &RainChartWindow::logRead);
        m_window->openLog(dir.filePath("x.csv"));
        QVERIFY(read.count() > 0 || read.wait(5000));
        QCOMPARE(m_window->notTaken(), std::size_t(0));
        QVERIFY(!m_window->control("lblNotTaken")->isVisibleTo(m_window.get()));
    }

    // Counts gathered before the window first opens fill its figures before its first
    // layout, so that the header's rows are known when the plots get their heights.
    void figuresBeforeTheFirstPaint() {
        RainSeries early;
        early.add(kStart, 20);
        early.add(kStart + 1000, 21);
        RainChartWindow window(m_paths, std::move(early));
        window.resize(448, 620);
        window.show();
        QVERIFY(labelText(window, "lblLatest").contains("计数 21"));
    }

    // With the gauge's curve (a plain factor of 2 here: beta 1, and the rain of 0.2 mm every
    // 3 s, 4 mm/min, well inside the range): the corrected line beside the counted one, in
    // the legend, the figures and both exports.
    void correctedBesideCounted() {
        m_window->setCorrection({2.0, 1.0, 0.1, 100.0, "test"});
        for (int i = 0; i < 200; ++i)
            m_window->addCount(kStart + i * 1000, std::uint16_t(100 + i / 3));
        m_window->redrawNow();
        QCOMPARE(m_window->levelPlot()->legendNames(), (QStringList{"计数雨量", "修正后雨量"}));
        const auto counted = m_window->levelPlot()->lines();
        const auto corrected = m_window->levelPlot()->secondLines();
        QCOMPARE(corrected.size(), std::size_t(1));
        // Both start at the first count's 20.0 mm; 199 / 3 = 66 tips, 13.2 mm, counted.
        QCOMPARE(corrected.front().first().y(), 20.0);
        QCOMPARE(counted.back().last().y(), 33.2);
        QVERIFY(std::abs(corrected.front().last().y() - 46.4) < 1e-9);
        QCOMPARE(labelText(*m_window, "lblViewTotal"),
                 QStringLiteral("本视图雨量：13.2 mm（修正后 26.4 mm）"));

        QTemporaryDir dir;
        m_paths.save = dir.filePath("chart.png");
        click(*m_window, "cmdExportImage");
        QImage image(dir.filePath("chart.png"));
        QVERIFY(!image.isNull());
        int orange = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                orange += image.pixelColor(x, y) == QColor(0xD2, 0x69, 0x1E) ? 1 : 0;
        QVERIFY2(orange > 20, "the corrected line is not in the image");

        QSignalSpy exported(m_window.get(), &RainChartWindow::exported);
        m_paths.save = dir.filePath("points.csv");
        click(*m_window, "cmdExportData");
        QVERIFY(exported.wait(5000));
        QFile f(dir.filePath("points.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QString("time,count,mm,mm_per_min,mm_corrected"));
        const QStringList last = lines.last().split(',');
        QCOMPARE(last.size(), 5);
        QCOMPARE(last[2], QString("33.2"));
        QCOMPARE(last[4], QString("46.400"));
    }

private:
    GivenPaths m_paths;
    std::unique_ptr<RainChartWindow> m_window;
};

QTEST_MAIN(TstRainChartWindow)
#include "tst_rain_chart_window.moc"
