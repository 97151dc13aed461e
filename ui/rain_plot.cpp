#include "ui/rain_plot.h"

#include "core/rain/time_ticks.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {
constexpr int kMostTimeTicks = 12;
constexpr int kTimeLabelGap = 16;
constexpr int kTimeLabelTop = 4; // below the plot area
constexpr std::int64_t kDayMs = 24 * 3'600'000LL;

// Within a day the time, seconds too where the step has them; across days the date as
// well; across a year the date with its year.
QString timeFormat(std::int64_t spanMs, std::int64_t stepMs) {
    if (spanMs <= kDayMs)
        return stepMs < 60'000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    if (spanMs <= 366 * kDayMs)
        return stepMs < kDayMs ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("MM-dd");
    return QStringLiteral("yyyy-MM-dd");
}
} // namespace

RainPlot::RainPlot(const QString& valueTitle, const QColor& colour, bool timeLabels,
                   QWidget* parent)
    // Given its chart at construction: setChart() would release, not delete, a default one.
    : QChartView(new QChart, parent), m_chart(chart()), m_time(new QValueAxis),
      m_value(new QValueAxis), m_pen(colour, 1.6),
      m_markPen(QColor(0xC0, 0x20, 0x20), 1.2, Qt::DashLine), m_timeLabels(timeLabels) {
    m_chart->legend()->hide();
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setBackgroundRoundness(0);
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    // Qt's labels sit at equal divisions of the range and are cut at the edge; the grid
    // follows the round ticks, and the labels are drawn in drawForeground.
    m_time->setLabelsVisible(false);
    m_time->setTickType(QValueAxis::TicksDynamic);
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
    m_labelFont = labels;
    m_value->setLabelsFont(labels);
    m_value->setTitleFont(titles);
    m_chart->legend()->setFont(labels);
    applyPlotArea();
}

QLineSeries* RainPlot::line(std::vector<QLineSeries*>& pool, std::size_t i, const QPen& pen,
                            const QString& name) {
    while (pool.size() <= i) {
        auto* series = new QLineSeries(m_chart);
        series->setPen(pen);
        series->setName(name);
        m_chart->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(m_value);
        // A line breaks into many series: the legend names each kind once.
        const bool named = !name.isEmpty() && pool.empty();
        for (QLegendMarker* marker : m_chart->legend()->markers(series))
            marker->setVisible(named);
        pool.push_back(series);
    }
    return pool[i];
}

std::size_t RainPlot::drawRuns(std::vector<QLineSeries*>& pool, const std::vector<PlotRun>& runs,
                               const QPen& pen, const QString& name) {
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
        line(pool, used++, pen, name)->replace(points);
    }
    return used;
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
    const std::int64_t to = std::max(toMs, fromMs + 1);
    const std::int64_t span = to - fromMs;
    // As many times under the axis as fit side by side, each with its gap: a narrow
    // window shows fewer of them, never cut short. The finer the step, the more ticks.
    const QFontMetrics metrics(m_labelFont);
    std::int64_t step = 0;
    for (int most = kMostTimeTicks; most >= 2; --most) {
        step = timeTickStep(span, most);
        m_timeFormat = timeFormat(span, step);
        const int labelWidth =
            metrics.horizontalAdvance(QDateTime::fromMSecsSinceEpoch(to).toString(m_timeFormat)) +
            kTimeLabelGap;
        if (double(plotWidth()) * double(step) / double(span) >= labelWidth)
            break;
    }
    const std::int64_t offset =
        std::int64_t(QDateTime::fromMSecsSinceEpoch(fromMs).offsetFromUtc()) * 1000;
    m_ticks = timeTicks(fromMs, to, step, offset);
    m_fromMs = fromMs;
    m_toMs = to;
    if (m_time->tickInterval() != double(step))
        m_time->setTickInterval(double(step));
    const double anchor = m_ticks.empty() ? double(fromMs) : double(m_ticks.front());
    if (m_time->tickAnchor() != anchor)
        m_time->setTickAnchor(anchor);
    m_time->setRange(double(fromMs), double(to));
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
    m_linesInUse = drawRuns(m_lines, runs, m_pen, m_firstName);
    // The marks span the value axis, which may just have changed.
    mark(m_markTimes);
}

void RainPlot::addSecondLine(const QString& firstName, const QString& secondName,
                             const QColor& colour) {
    m_firstName = firstName;
    m_secondName = secondName;
    m_secondPen = QPen(colour, 1.6);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        m_lines[i]->setName(firstName);
        for (QLegendMarker* marker : m_chart->legend()->markers(m_lines[i]))
            marker->setVisible(i == 0);
    }
    // The first line's series exists before the legend shows, so that it comes first.
    (void)line(m_lines, 0, m_pen, firstName);
    (void)line(m_secondLines, 0, m_secondPen, secondName);
    for (QLineSeries* mark : m_markLines)
        for (QLegendMarker* marker : m_chart->legend()->markers(mark))
            marker->setVisible(false);
    // Over the plot's top left corner, where the level starts low: the plot area is laid
    // out by hand (setMargins), so the legend takes none of it.
    QLegend* legend = m_chart->legend();
    legend->detachFromChart();
    legend->setBackgroundVisible(true);
    legend->setBrush(QColor(255, 255, 255, 220));
    legend->setPen(QPen(QColor(0xC0, 0xC0, 0xC0)));
    legend->show();
    applyPlotArea();
}

void RainPlot::showSecond(const std::vector<PlotRun>& runs) {
    for (std::size_t i = 0; i < m_secondInUse; ++i)
        m_secondLines[i]->clear();
    m_secondInUse = drawRuns(m_secondLines, runs, m_secondPen, m_secondName);
}

std::vector<QList<QPointF>> RainPlot::secondLines() const {
    std::vector<QList<QPointF>> out;
    for (std::size_t i = 0; i < m_secondInUse; ++i)
        if (m_secondLines[i]->count() > 0)
            out.push_back(m_secondLines[i]->points());
    return out;
}

QStringList RainPlot::legendNames() const {
    QStringList out;
    if (!m_chart->legend()->isVisible())
        return out;
    for (QLegendMarker* marker : m_chart->legend()->markers())
        if (marker->isVisible())
            out << marker->label();
    return out;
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

std::vector<RainPlot::TimeLabel> RainPlot::timeLabels() const {
    std::vector<TimeLabel> out;
    if (!m_timeLabels)
        return out;
    const QFontMetrics metrics(m_labelFont);
    const int top = height() - m_bottom + kTimeLabelTop;
    const double perMs = double(plotWidth()) / double(m_toMs - m_fromMs);
    for (const std::int64_t t : m_ticks) {
        const QString text = QDateTime::fromMSecsSinceEpoch(t).toString(m_timeFormat);
        const int w = metrics.horizontalAdvance(text);
        const int x = m_left + int(std::lround(double(t - m_fromMs) * perMs));
        QRect box(x - w / 2, top, w, metrics.height());
        // Whole inside the widget: a label near an edge moves in, and one that would then
        // crowd its neighbour is left out.
        if (box.right() >= width())
            box.moveRight(width() - 1);
        if (box.left() < 0)
            box.moveLeft(0);
        if (!out.empty() && box.left() < out.back().box.right() + kTimeLabelGap / 2)
            continue;
        out.push_back({box, text, t});
    }
    return out;
}

void RainPlot::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    const std::vector<TimeLabel> labels = timeLabels();
    if (labels.empty())
        return;
    painter->save();
    painter->setFont(m_labelFont);
    painter->setPen(m_time->labelsBrush().color());
    // The scene is the view's own rectangle: widget coordinates are scene coordinates.
    for (const TimeLabel& l : labels)
        painter->drawText(mapToScene(l.box).boundingRect(), Qt::AlignCenter, l.text);
    painter->restore();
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
    if (!m_secondName.isEmpty()) {
        const QFontMetrics metrics(m_chart->legend()->font());
        const int width = metrics.horizontalAdvance(m_firstName + m_secondName) + 90;
        m_chart->legend()->setGeometry(QRectF(
            m_left + 6, m_top + 4, std::min(width, plotWidth() - 12), metrics.height() + 14));
    }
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
