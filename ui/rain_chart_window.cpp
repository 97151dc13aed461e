#include "ui/rain_chart_window.h"

#include "core/files/replace_file.h"
#include "core/rain/rain_view.h"
#include "ui/flow_layout.h"
#include "ui/rain_chart_texts.h"
#include "ui/rain_plot.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kMinSpanMs = 10'000;
constexpr std::int64_t kMaxSpanMs = 20LL * 366 * 24 * 3'600'000;
// A redraw over a day of data takes milliseconds of the GUI thread, which frmMain and the
// polling timer share. Drawn with the reply that brought it, a live point would hold back
// frmMain's own repaint of that reply; drawn on a clock of its own, it would now and then
// hold back a poll. So a live point is drawn a frame after the reply that brought it, once
// the view has gained a pixel column (at most a second) since the last redraw; a point with
// no reply after it is drawn a second after that at the latest.
constexpr qint64 kFrameMs = 16;
constexpr qint64 kMostPointWaitMs = 1000;
// Between the figures above the plot, and between the buttons where their row wraps.
constexpr int kFigureGap = 24;
constexpr int kFigureRowGap = 2;
constexpr int kControlGap = 6;
constexpr int kMinimumHeight = 360;

QString mmText(double mm) {
    return QString::number(mm, 'f', 1);
}

// The date only where the view spans more than a day.
QString timeText(std::int64_t ms, std::int64_t spanMs) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(
        spanMs > 24 * 3'600'000 ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm:ss"));
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

RainChartWindow::RainChartWindow(PathChooser& chooser, RainSeries initial, QWidget* parent)
    : QWidget(parent), m_chooser(chooser), m_series(std::move(initial)) {
    setWindowTitle(chart_text::kTitle);
    build();
    m_redraw.setSingleShot(true);
    connect(&m_redraw, &QTimer::timeout, this, &RainChartWindow::redrawNow);
    connect(&m_loader, &RainLogLoader::progressed, this, &RainChartWindow::scheduleRedraw);
    connect(&m_loader, &RainLogLoader::finished, this, &RainChartWindow::logFinished);
    connect(&m_writer, &RainCsvWriter::finished, this, [this](std::size_t n, const QString& error) {
        if (error.isEmpty())
            setStatus(
                chart_text::kSavedData.arg(n).arg(QDir::toNativeSeparators(m_writer.objectName())));
        else
            setStatus(chart_text::kCannotWrite.arg(QDir::toNativeSeparators(m_writer.objectName()),
                                                   error),
                      true);
        emit exported();
    });
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    m_to = now;
    m_from = now - m_span;
    // Set, not left to the layouts: a layout that wraps would let the window shrink to
    // nothing.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(900, 620);
}

void RainChartWindow::build() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(8, 8, 8, 6);
    top->setSpacing(6);

    // The buttons wrap to a second row on a narrow window, which the chart is beside frmMain
    // on a small screen.
    auto* controls = new FlowLayout(kControlGap, kControlGap);
    m_spans = new QButtonGroup(this);
    const QString names[] = {QStringLiteral("cmdRange10Min"), QStringLiteral("cmdRange1Hour"),
                             QStringLiteral("cmdRange24Hours"), QStringLiteral("cmdRangeAll")};
    const QString texts[] = {chart_text::kRange10Min, chart_text::kRange1Hour,
                             chart_text::kRange24Hours, chart_text::kRangeAll};
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = button(texts[i], names[i], this);
        b->setCheckable(true);
        m_spans->addButton(b, i);
        controls->addWidget(b);
    }
    m_spans->button(0)->setChecked(true);
    connect(m_spans, &QButtonGroup::idClicked, this, &RainChartWindow::chooseSpan);
    m_followBox = new QCheckBox(chart_text::kFollow, this);
    m_followBox->setObjectName(QStringLiteral("chkFollow"));
    m_followBox->setChecked(true);
    connect(m_followBox, &QCheckBox::toggled, this, &RainChartWindow::setFollow);
    controls->addWidget(m_followBox);
    QPushButton* image = button(chart_text::kExportImage, QStringLiteral("cmdExportImage"), this);
    QPushButton* data = button(chart_text::kExportData, QStringLiteral("cmdExportData"), this);
    QPushButton* record = button(chart_text::kOpenRecord, QStringLiteral("cmdOpenRecord"), this);
    connect(image, &QPushButton::clicked, this, &RainChartWindow::exportImage);
    connect(data, &QPushButton::clicked, this, &RainChartWindow::exportData);
    connect(record, &QPushButton::clicked, this, &RainChartWindow::openRecord);
    controls->addWidget(image);
    controls->addWidget(data);
    controls->addWidget(record);
    top->addLayout(controls);

    m_chartArea = new QWidget(this);
    m_chartArea->setObjectName(QStringLiteral("chartArea"));
    m_chartArea->setAutoFillBackground(true);
    QPalette white = m_chartArea->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_chartArea->setPalette(white);
    auto* area = new QVBoxLayout(m_chartArea);
    area->setContentsMargins(8, 6, 8, 4);
    area->setSpacing(2);
    // Each figure whole, on a row of its own where the window is too narrow for all three.
    auto* figures = new FlowLayout(kFigureGap, kFigureRowGap);
    m_latest = new QLabel(chart_text::kNoData, m_chartArea);
    m_latest->setObjectName(QStringLiteral("lblLatest"));
    m_viewTotal = new QLabel(chart_text::kViewTotal.arg(mmText(0)), m_chartArea);
    m_viewTotal->setObjectName(QStringLiteral("lblViewTotal"));
    m_peak = new QLabel(chart_text::kPeakNone, m_chartArea);
    m_peak->setObjectName(QStringLiteral("lblPeak"));
    // Shown once a block is not taken, so that a gauge behind a bad line shows why its
    // chart has holes.
    m_notTakenLabel = new QLabel(m_chartArea);
    m_notTakenLabel->setObjectName(QStringLiteral("lblNotTaken"));
    m_notTakenLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_notTakenLabel->hide();
    figures->addWidget(m_latest);
    figures->addWidget(m_viewTotal);
    figures->addWidget(m_peak);
    figures->addWidget(m_notTakenLabel);
    area->addLayout(figures);
    m_level = new RainPlot(chart_text::kLevelAxis, QColor(0x1F, 0x5F, 0xBF), false, m_chartArea);
    m_level->setObjectName(QStringLiteral("plotLevel"));
    m_intensity =
        new RainPlot(chart_text::kIntensityAxis, QColor(0x2E, 0x8B, 0x57), true, m_chartArea);
    m_intensity->setObjectName(QStringLiteral("plotIntensity"));
    for (RainPlot* plot : {m_level, m_intensity}) {
        connect(plot, &RainPlot::dragged, this, &RainChartWindow::pan);
        connect(plot, &RainPlot::wheeled, this, &RainChartWindow::zoom);
    }
    area->addWidget(m_level, 3);
    area->addWidget(m_intensity, 2);
    top->addWidget(m_chartArea, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long status (a path, the header a log should have) wraps instead of widening the
    // window past what the screen has beside frmMain.
    m_status->setWordWrap(true);
    top->addWidget(m_status);
    applyFonts();
}

void RainChartWindow::applyFonts() {
    QFont labels = font();
    QFont titles = font();
    titles.setBold(true);
    QFont figures = font();
    figures.setPointSizeF(font().pointSizeF() * 1.15);
    figures.setBold(true);
    for (QLabel* l : {m_latest, m_viewTotal, m_peak, m_notTakenLabel})
        l->setFont(figures);
    m_level->setFonts(labels, titles);
    m_intensity->setFonts(labels, titles);
    // Room on the left for the value labels ("13107.0") and the axis title, the same
    // for both plots so that their time axes line up; below the lower plot, the times.
    const QFontMetrics m(labels);
    const int left = m.horizontalAdvance(QStringLiteral("00000.00")) + 2 * m.height() + 8;
    // Room on the right for half a time label, so that a tick at the newest point keeps
    // its label whole.
    const int right = m.horizontalAdvance(QStringLiteral("00:00:00")) / 2 + 4;
    m_level->setMargins(left, m.height() / 2 + 4, right, 6);
    m_intensity->setMargins(left, 6, right, 2 * m.height() + 4);
}

void RainChartWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        applyFonts();
    QWidget::changeEvent(event);
}

QWidget* RainChartWindow::control(const QString& name) const {
    return findChild<QWidget*>(name);
}

QString RainChartWindow::statusText() const {
    return m_status->text();
}

void RainChartWindow::setStatus(const QString& text, bool error) {
    m_status->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
    m_status->setText(text);
}

void RainChartWindow::addCount(std::int64_t timeMs, std::uint16_t count) {
    m_series.add(timeMs, count);
    if (m_follow)
        scheduleRedrawForPoint();
    else if (!m_series.empty() && m_series.time(m_series.size() - 1) <= m_to)
        scheduleRedrawForPoint(); // the new point is within the view
    else
        updateSummary();
}

void RainChartWindow::addNotTaken(std::size_t blocks) {
    m_notTaken += blocks;
    m_notTakenLabel->setText(chart_text::kNotTaken.arg(m_notTaken));
    m_notTakenLabel->setVisible(m_notTaken > 0);
}

void RainChartWindow::scheduleRedraw() {
    if (isVisible() && (!m_redraw.isActive() || m_redraw.remainingTime() > 0))
        m_redraw.start(0);
}

void RainChartWindow::scheduleRedrawForPoint() {
    if (!isVisible())
        return;
    const qint64 column =
        std::clamp<qint64>((m_to - m_from) / m_level->columns(), kFrameMs, kMostPointWaitMs);
    const qint64 since = m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : column;
    if (since >= column) {
        if (!m_redraw.isActive() || m_redraw.remainingTime() > kFrameMs)
            m_redraw.start(int(kFrameMs));
    } else if (!m_redraw.isActive()) {
        m_redraw.start(int(column - since + kMostPointWaitMs));
    }
}

void RainChartWindow::showEvent(QShowEvent* event) {
    // The figures first, so that the rows they wrap to are laid out before the first paint:
    // filled in after it, a three-row header would shrink the plots under their labels.
    followNewest();
    updateSummary();
    QWidget::showEvent(event);
    scheduleRedraw();
}

void RainChartWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleRedraw();
}

void RainChartWindow::followNewest() {
    if (!m_follow)
        return;
    if (m_series.empty()) {
        m_to = QDateTime::currentMSecsSinceEpoch();
        m_from = m_to - (m_span ? m_span : kSpans[0]);
        return;
    }
    m_to = m_series.time(m_series.size() - 1);
    m_from = m_span ? m_to - m_span : m_series.time(0);
    if (m_to - m_from < kMinSpanMs)
        m_from = m_to - kMinSpanMs;
}

void RainChartWindow::redrawNow() {
    m_redraw.stop();
    m_sinceRedraw.start();
    followNewest();
    const CorrectedLevel* correctedLevel = corrected();
    const DecimatedRain d = decimate(m_series, m_from, m_to, m_level->columns(), correctedLevel);
    double low = d.levelMin;
    double high = d.levelMax;
    if (correctedLevel && !d.corrected.empty()) {
        low = std::min(low, d.correctedMin);
        high = std::max(high, d.correctedMax);
    }
    const double pad = std::max((high - low) * 0.06, 0.2);
    m_level->show(d.level, m_from, m_to, std::max(0.0, low - pad), high + pad);
    if (correctedLevel)
        m_level->showSecond(d.corrected);
    m_level->mark(d.clears);
    m_intensity->show(d.intensity, m_from, m_to, 0.0, std::max(0.2, d.intensityMax * 1.15));
    updateSummary();
    emit redrawn();
}

void RainChartWindow::updateSummary() {
    if (!m_series.empty()) {
        const std::size_t last = m_series.size() - 1;
        const unsigned count = m_series.count(last);
        m_latest->setText(chart_text::kLatest.arg(mmText(count * RainSeries::kMmPerCount))
                              .arg(count)
                              .arg(timeText(m_series.time(last), m_to - m_from)));
    }
    const CorrectedLevel* correctedLevel = corrected();
    const RainViewSummary s = summarize(m_series, m_from, m_to, correctedLevel);
    m_viewTotal->setText(correctedLevel ? chart_text::kViewTotalCorrected.arg(
                                              mmText(s.totalMm), mmText(s.correctedTotalMm))
                                        : chart_text::kViewTotal.arg(mmText(s.totalMm)));
    m_peak->setText(s.last > s.first
                        ? chart_text::kPeak.arg(QString::number(s.peakIntensity, 'f', 2),
                                                timeText(s.peakTimeMs, m_to - m_from))
                        : chart_text::kPeakNone);
}

void RainChartWindow::clearSpanButtons() {
    m_spans->setExclusive(false);
    for (QAbstractButton* b : m_spans->buttons())
        b->setChecked(false);
    m_spans->setExclusive(true);
}

void RainChartWindow::chooseSpan(int id) {
    m_span = kSpans[id];
    if (m_follow) {
        followNewest();
    } else if (m_span) {
        m_from = m_to - m_span;
    } else if (!m_series.empty()) {
        m_from = m_series.time(0);
        m_to = m_series.time(m_series.size() - 1);
    }
    redrawNow();
}

void RainChartWindow::setFollow(bool follow) {
    m_follow = follow;
    if (m_followBox->isChecked() != follow)
        m_followBox->setChecked(follow);
    if (follow)
        redrawNow();
}

void RainChartWindow::pan(int dx) {
    const double msPerPixel = double(m_to - m_from) / m_level->plotWidth();
    const auto shift = std::int64_t(std::llround(dx * msPerPixel));
    setFollow(false);
    m_from -= shift;
    m_to -= shift;
    redrawNow();
}

void RainChartWindow::zoom(double steps, double fraction) {
    const std::int64_t span = m_to - m_from;
    const auto next =
        std::clamp(std::int64_t(std::llround(span * std::pow(0.8, steps))), kMinSpanMs, kMaxSpanMs);
    // Following, the newest point stays at the right edge.
    const double at = m_follow ? 1.0 : fraction;
    const auto anchor = m_from + std::int64_t(std::llround(span * at));
    m_from = anchor - std::int64_t(std::llround(next * at));
    m_to = m_from + next;
    m_span = next;
    clearSpanButtons();
    redrawNow();
}

QString RainChartWindow::exportPath(const QString& title, const QString& stem,
                                    const QString& suffix, const QString& filter) {
    // A name of the moment, so that one export never overwrites the last.
    const QString suggested =
        QStringLiteral("%1-%2.%3")
            .arg(stem, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                 suffix);
    QString path = m_chooser.savePath(this, title, suggested, filter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffix;
    return path;
}

void RainChartWindow::exportImage() {
    if (refuseWhileExporting())
        return;
    const QString path = exportPath(chart_text::kExportImage, QStringLiteral("雨量曲线"),
                                    QStringLiteral("png"), chart_text::kImageFilter);
    if (path.isEmpty())
        return;
    redrawNow();
    const QPixmap image = m_chartArea->grab();
    // Encoded in memory, then put in place whole: a failure leaves no cut file and says why.
    QByteArray png;
    QBuffer buffer(&png);
    std::string reason;
    const bool encoded = buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG");
    if (!encoded)
        reason = chart_text::kPngEncoding.toStdString();
    const bool saved =
        encoded &&
        replaceFileWith(path.toStdString(),
                        std::string_view(png.constData(), std::size_t(png.size())), reason);
    if (saved)
        setStatus(chart_text::kSavedImage.arg(QDir::toNativeSeparators(path)));
    else
        setStatus(chart_text::kCannotWrite.arg(QDir::toNativeSeparators(path),
                                               QString::fromStdString(reason)),
                  true);
    emit exported();
}

// Exports run one at a time: a second one while a data export is still being written is
// refused with a word, before a file is even asked for.
bool RainChartWindow::refuseWhileExporting() {
    if (!m_writer.running())
        return false;
    setStatus(chart_text::kExportBusy, true);
    emit exported();
    return true;
}

void RainChartWindow::exportData() {
    if (refuseWhileExporting())
        return;
    const QString path = exportPath(chart_text::kExportData, QStringLiteral("雨量"),
                                    QStringLiteral("csv"), chart_text::kCsvFilter);
    if (path.isEmpty())
        return;
    // The points of the view, at full resolution: what the image and the figures show.
    QString error;
    m_writer.setObjectName(path);
    if (!m_writer.start(path, m_series, m_series.lowerBound(m_from), m_series.upperBound(m_to),
                        &error, corrected())) {
        setStatus(chart_text::kCannotWrite.arg(QDir::toNativeSeparators(path), error), true);
        emit exported();
        return;
    }
    setStatus(chart_text::kExporting);
}

void RainChartWindow::openRecord() {
    const QString path = m_chooser.openPath(this, chart_text::kOpenRecord, chart_text::kLogFilter);
    if (path.isEmpty())
        return;
    // A window of its own, so that the live chart goes on beside it; it goes with this one.
    auto* record = new RainChartWindow(m_chooser, {}, this);
    record->setWindowFlag(Qt::Window);
    record->setAttribute(Qt::WA_DeleteOnClose);
    record->show();
    record->openLog(path);
}

// A new record drawn from its start: its name in the title, the whole span, following.
void RainChartWindow::startShowing(const QString& name, RainSeries series) {
    m_logName = name;
    setWindowTitle(chart_text::kTitle + QStringLiteral(" — ") + m_logName);
    m_series = std::move(series);
    if (m_curve)
        m_corrected.emplace(*m_curve);
    m_notTaken = 0;
    addNotTaken(0);
    m_span = 0;
    m_spans->button(3)->setChecked(true);
    setFollow(true);
}

void RainChartWindow::openLog(const QString& path) {
    startShowing(QFileInfo(path).fileName(), RainSeries{});
    QString error;
    if (!m_loader.start(path, m_series, &error)) {
        setStatus(chart_text::kCannotOpen.arg(QDir::toNativeSeparators(path), error), true);
        emit logRead();
        return;
    }
    setStatus(chart_text::kReading.arg(m_logName));
}

void RainChartWindow::showRecord(const QString& name, RainSeries series,
                                 const RainLogResult& result) {
    startShowing(name, std::move(series));
    logFinished(result);
}

void RainChartWindow::showUnreadable(const QString& path, const QString& error) {
    m_logName = QFileInfo(path).fileName();
    setWindowTitle(chart_text::kTitle + QStringLiteral(" — ") + m_logName);
    setStatus(chart_text::kCannotOpen.arg(QDir::toNativeSeparators(path), error), true);
    emit logRead();
}

void RainChartWindow::setCorrection(const CorrectionCurve& curve) {
    m_curve = curve;
    m_corrected.emplace(curve);
    m_level->addSecondLine(chart_text::kRawLine, chart_text::kCorrectedLine,
                           QColor(0xD2, 0x69, 0x1E));
    scheduleRedraw();
}

const CorrectedLevel* RainChartWindow::corrected() {
    if (!m_corrected)
        return nullptr;
    m_corrected->extend(m_series);
    return &*m_corrected;
}

void RainChartWindow::logFinished(const RainLogResult& result) {
    // What was read but is not drawn, so that a chart with holes says why.
    QString left;
    if (result.tooLong > 0)
        left += chart_text::kTooLongLines.arg(result.tooLong);
    if (result.earlier > 0)
        left += chart_text::kEarlierReadings.arg(result.earlier);
    if (result.future > 0)
        left += chart_text::kFutureReadings.arg(result.future);
    if (result.notTaken > 0)
        left += chart_text::kNotTakenBlocks.arg(result.notTaken);
    if (result.missed > 0)
        left += chart_text::kMissedReadings.arg(result.missed);
    addNotTaken(result.notTaken);
    switch (result.status) {
    case RainLogResult::Status::Ok:
        setStatus(chart_text::kRead.arg(m_logName).arg(result.readings) + left, m_series.empty());
        break;
    case RainLogResult::Status::NotALog:
        setStatus(chart_text::kNotALog.arg(m_logName), true);
        break;
    case RainLogResult::Status::NoData:
        setStatus(chart_text::kNoReadings.arg(m_logName) + left, true);
        break;
    }
    redrawNow();
    emit logRead();
}
