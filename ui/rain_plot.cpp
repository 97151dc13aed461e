#include "ui/rain_plot.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {
constexpr int kMostTimeTicks = 7;
constexpr int kTimeLabelGap = 16;

QString timeFormat(std::int64_t spanMs) {
    if (spanMs <= 20 * 60'000)
        return QStringLiteral("HH:mm:ss");
    if (spanMs <= 36 * 3'600'000)
        return QStringLiteral("HH:mm");
    return QStringLiteral("MM-dd HH:mm");
}
} // namespace

RainPlot::RainPlot(const QString& valueTitle, const QColor& colour, bool timeLabels,
                   QWidget* parent)
    // Given its chart at construction: setChart() would release, not delete, a default one.
    : QChartView(new QChart, parent), m_chart(chart()), m_time(new QDateTimeAxis),
      m_value(new QValueAxis), m_pen(colour, 1.6),
      m_markPen(QColor(0xC0, 0x20, 0x20), 1.2, Qt::DashLine) {
    m_chart->legend()->hide();
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setBackgroundRoundness(0);
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_time->setLabelsVisible(timeLabels);
    m_time->setTickCount(kMostTimeTicks);
    m_value->setTitleText(valueTitle);
    m_value->setLabelFormat(QStringLiteral("%.1f"));
    m_value->setTickCount(5);
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_value, Qt::AlignLeft);
    setRenderHint(QPainter::Antialiasing);
    setDragMode(QGraphicsView::NoDrag);
    setRubberBand(QChartView::NoRubberBand);
    setFrameShape(QFrame::NoFrame);
    setMinimumHeight(120);
}

void RainPlot::setMargins(int left, int top, int right, int bottom) {
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    applyPlotArea();
}

void RainPlot::setFonts(const QFont& labels, const QFont& titles) {
    m_time->setLabelsFont(labels);
    m_value->setLabelsFont(labels);
    m_value->setTitleFont(titles);
}

QLineSeries* RainPlot::line(std::vector<QLineSeries*>& pool, std::size_t i, const QPen& pen) {
    while (pool.size() <= i) {
        auto* series = new QLineSeries(m_chart);
        series->setPen(pen);
        m_chart->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(m_value);
        pool.push_back(series);
    }
    return pool[i];
}

void RainPlot::show(const std::vector<PlotRun>& runs, std::int64_t fromMs, std::int64_t toMs,
                    double minValue, double maxValue) {
    // Each change of an axis recomputes the geometry of every series on it: emptied first,
    // the lines cost nothing then, and their points are laid out once, at the end.
    for (std::size_t i = 0; i < m_linesInUse; ++i)
        m_lines[i]->clear();
    for (std::size_t i = 0; i < m_marksInUse; ++i)
        m_markLines[i]->clear();
    m_marksInUse = 0;
    // Every call on an axis lays its labels out again, so each is made once, and only
    // for a change. The nice numbers come from an axis of no chart, where they cost nothing.
    const QString format = timeFormat(toMs - fromMs);
    if (m_time->format() != format)
        m_time->setFormat(format);
    // As many times under the axis as fit side by side: a narrow window shows fewer of
    // them, never cut short.
    const int labelWidth =
        QFontMetrics(m_time->labelsFont())
            .horizontalAdvance(QDateTime::fromMSecsSinceEpoch(toMs).toString(format)) +
        kTimeLabelGap;
    const int ticks = std::clamp(plotWidth() / labelWidth + 1, 2, kMostTimeTicks);
    if (m_time->tickCount() != ticks)
        m_time->setTickCount(ticks);
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(fromMs),
                     QDateTime::fromMSecsSinceEpoch(std::max(toMs, fromMs + 1)));
    m_nice.setTickCount(5);
    m_nice.setRange(minValue, maxValue);
    m_nice.applyNiceNumbers();
    const QString labels =
        m_nice.max() - m_nice.min() < 2 ? QStringLiteral("%.2f") : QStringLiteral("%.1f");
    if (m_value->labelFormat() != labels)
        m_value->setLabelFormat(labels);
    if (m_value->tickCount() != m_nice.tickCount())
        m_value->setTickCount(m_nice.tickCount());
    m_value->setRange(m_nice.min(), m_nice.max());
    std::size_t used = 0;
    QList<QPointF> points;
    for (const PlotRun& run : runs) {
        // A run of one point draws nothing; it is a reading between two gaps.
        if (run.size() < 2)
            continue;
        points.clear();
        points.reserve(qsizetype(run.size()));
        for (const PlotPoint& p : run)
            points.append(QPointF(double(p.timeMs), p.value));
        line(m_lines, used++, m_pen)->replace(points);
    }
    m_linesInUse = used;
    // The marks span the value axis, which may just have changed.
    mark(m_markTimes);
}

void RainPlot::mark(const std::vector<std::int64_t>& times) {
    m_markTimes = times;
    const double lo = m_value->min();
    const double hi = m_value->max();
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double t = double(times[i]);
        line(m_markLines, i, m_markPen)->replace(QList<QPointF>{{t, lo}, {t, hi}});
    }
    for (std::size_t i = times.size(); i < m_marksInUse; ++i)
        m_markLines[i]->clear();
    m_marksInUse = times.size();
}

int RainPlot::plotWidth() const {
    return std::max(1, width() - m_left - m_right);
}

int RainPlot::columns() const {
    return std::max(1, int(plotWidth() * devicePixelRatioF()));
}

std::vector<QList<QPointF>> RainPlot::lines() const {
    std::vector<QList<QPointF>> out;
    for (std::size_t i = 0; i < m_linesInUse; ++i)
        out.push_back(m_lines[i]->points());
    return out;
}

void RainPlot::applyPlotArea() {
    m_chart->setPlotArea(
        QRectF(m_left, m_top, plotWidth(), std::max(1, height() - m_top - m_bottom)));
}

void RainPlot::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    applyPlotArea();
}

void RainPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QChartView::mousePressEvent(event);
    m_dragging = true;
    m_dragX = int(event->position().x());
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void RainPlot::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging)
        return QChartView::mouseMoveEvent(event);
    const int x = int(event->position().x());
    if (x != m_dragX)
        emit dragged(x - m_dragX);
    m_dragX = x;
    event->accept();
}

void RainPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging)
        return QChartView::mouseReleaseEvent(event);
    m_dragging = false;
    unsetCursor();
    event->accept();
}

void RainPlot::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    const double fraction = (event->position().x() - m_left) / plotWidth();
    emit wheeled(steps, std::clamp(fraction, 0.0, 1.0));
    event->accept();
}
