#include "ui/certificate_page.h"

#include "ui/certificate_texts.h"

#include <QAreaSeries>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPageSize>
#include <QPdfWriter>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMarginMm = 16.0;
// Up to this many points the table stands on the first page above the chart, with rows of
// kFirstPageRowMm; more go to pages of their own, kRowsOnTablePage rows a page.
constexpr int kRowsOnFirstPage = 10;
constexpr double kFirstPageRowMm = 7.0;
constexpr double kTablePageRowMm = 6.0;
constexpr double kTableHeadMm = 11.0;
constexpr int kRowsOnTablePage = 36;
constexpr int kPdfDpi = 300;
const QColor kBandColour{0x43, 0xA0, 0x47, 70};
const QColor kRuleColour{0x60, 0x60, 0x60};

QString tr(const char* text) {
    return QCoreApplication::translate("Certificate", text);
}

// Latin letters and digits from a Latin face, Chinese from a CJK one: drawn from the CJK
// face inside Chinese text, digits come out as glyphs that PDF readers cannot map back to
// text, and a certificate's figures must be searchable. WenQuanYi Micro Hei before Noto CJK:
// Noto maps the Kangxi radicals (U+2F00...) to the same glyphs as the ideographs they look
// like, and Qt's PDF writer names a glyph by the first character that maps to it, so 雨 of
// Noto reads back as ⾬ (U+2FAC) and "雨量" is found by no search.
QFont pageFont(int pixels, bool bold = false) {
    QFont f;
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(1, pixels));
    f.setBold(bold);
    return f;
}
QString number(double value, int decimals, bool sign = false) {
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    const QString text = QString::number(value, 'f', decimals);
    return sign && value >= 0 ? QLatin1Char('+') + text : text;
}
QString shortNumber(double value) {
    return QString::number(value, 'g', 6);
}
QString orNotGiven(const QString& text) {
    return text.isEmpty() ? tr(certtexts::kNotGiven) : text;
}

// The page in mm, drawn in device pixels.
class Page {
public:
    Page(QPainter& painter, const QRectF& page)
        : m_p(painter), m_origin(page.topLeft()), m_perMm(page.width() / kA4WidthMm) {}
    double px(double mm) const { return mm * m_perMm; }
    QRectF rect(double x, double y, double w, double h) const {
        return {m_origin.x() + px(x), m_origin.y() + px(y), px(w), px(h)};
    }
    void font(double heightMm, bool bold = false) {
        m_p.setFont(pageFont(int(std::lround(px(heightMm))), bold));
    }
    void text(double x, double y, double w, double h, const QString& text,
              int flags = Qt::AlignLeft | Qt::AlignVCenter) {
        m_p.drawText(rect(x, y, w, h), flags, text);
    }
    void line(double x1, double y1, double x2, double y2, double widthMm = 0.2) {
        m_p.setPen(QPen(kRuleColour, px(widthMm)));
        m_p.drawLine(QPointF(m_origin.x() + px(x1), m_origin.y() + px(y1)),
                     QPointF(m_origin.x() + px(x2), m_origin.y() + px(y2)));
        m_p.setPen(Qt::black);
    }
    QPainter& painter() { return m_p; }

private:
    QPainter& m_p;
    QPointF m_origin;
    double m_perMm;
};

struct Range {
    double low, high;
};

// The x axis: whole decades around the measured intensities, one label every perLabel
// decades so that at most kMaxLabels are drawn whatever the range.
struct LogRange {
    double low, high;
    int perLabel;
};
constexpr int kMaxLabels = 10;

LogRange intensityRange(const CertificateData& d) {
    double low = std::floor(std::log10(d.lowestIntensity()) + 1e-9);
    double high = std::ceil(std::log10(d.highestIntensity()) - 1e-9);
    if (!(high > low))
        high = low + 1;
    const int perLabel = std::max(1, int(std::ceil((high - low) / kMaxLabels)));
    low = std::floor(low / perLabel) * perLabel;
    high = std::ceil(high / perLabel) * perLabel;
    return {std::pow(10.0, low), std::pow(10.0, high), perLabel};
}

// A step of 1, 2 or 5 times a power of ten that cuts the range into at most kMaxLabels.
double niceStep(double range) {
    const double raw = range / kMaxLabels;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * magnitude >= raw)
            return m * magnitude;
    return 10 * magnitude;
}

struct ValueRange {
    double low, high, step;
};

// The y axis: the limit's band and every point. Not the curve: where it runs far from the
// points (a fit the points do not follow, as their residuals say) the plot clips it rather
// than squeeze the points into a few pixels.
ValueRange errorRange(const CertificateData& d) {
    double low = -d.limitPercent, high = d.limitPercent;
    for (const CertificatePoint& p : d.points) {
        low = std::min(low, p.errorPercent);
        high = std::max(high, p.errorPercent);
    }
    // A margin of a step beyond the outermost figure, so that no point sits on the frame.
    const double step = niceStep((high - low) * 1.2);
    return {std::floor(low / step - 0.5) * step, std::ceil(high / step + 0.5) * step, step};
}

// The chart at its size in device pixels; the caller renders it.
QChart* makeChart(const CertificateData& d, const QSizeF& size, double perMm) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(0, 0, 0, 0));
    const QFont font = pageFont(int(std::lround(3.0 * perMm)));
    const QFont titleFont = pageFont(int(std::lround(4.0 * perMm)), true);
    chart->setTitleFont(titleFont);
    chart->setTitle(tr(certtexts::kChartTitle));

    const LogRange x = intensityRange(d);
    const ValueRange y = errorRange(d);
    auto* xAxis = new QLogValueAxis;
    xAxis->setBase(std::pow(10.0, x.perLabel));
    // A hair wider than the decades, so that their labels at the ends are drawn too.
    xAxis->setRange(x.low * 0.999, x.high * 1.001);
    xAxis->setLabelFormat(QStringLiteral("%g"));
    xAxis->setMinorTickCount(x.perLabel == 1 ? 8 : 0);
    xAxis->setTitleText(tr(certtexts::kAxisIntensity));
    auto* yAxis = new QValueAxis;
    yAxis->setRange(y.low, y.high);
    yAxis->setTickCount(int(std::lround((y.high - y.low) / y.step)) + 1);
    const double largest = std::max(std::fabs(y.low), std::fabs(y.high));
    yAxis->setLabelFormat(largest >= 1e6  ? QStringLiteral("%.3g")
                          : y.step >= 1   ? QStringLiteral("%.0f")
                          : y.step >= 0.1 ? QStringLiteral("%.1f")
                                          : QStringLiteral("%.2f"));
    yAxis->setTitleText(tr(certtexts::kAxisError));
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(xAxis), static_cast<QAbstractAxis*>(yAxis)}) {
        axis->setLabelsFont(font);
        axis->setTitleFont(font);
        chart->addAxis(axis, axis == xAxis ? Qt::AlignBottom : Qt::AlignLeft);
    }

    // An area series does not own its edges: the chart does.
    auto* upper = new QLineSeries(chart);
    auto* lower = new QLineSeries(chart);
    upper->append(x.low, d.limitPercent);
    upper->append(x.high, d.limitPercent);
    lower->append(x.low, -d.limitPercent);
    lower->append(x.high, -d.limitPercent);
    auto* band = new QAreaSeries(upper, lower);
    band->setName(tr(certtexts::kSeriesBand).arg(shortNumber(d.limitPercent)));
    band->setBrush(kBandColour);
    band->setPen(QPen(kBandColour.darker(150), perMm * 0.2));
    chart->addSeries(band);

    // The curve over the measured intensities only: beyond them it is a guess.
    if (d.curve) {
        auto* curve = new QLineSeries;
        curve->setName(tr(certtexts::kSeriesCurve));
        const double from = d.lowestIntensity(), to = d.highestIntensity();
        const int samples = 200;
        for (int i = 0; i <= samples; ++i) {
            const double at = from * std::pow(to / from, double(i) / samples);
            const double e = d.curve->errorAt(at);
            if (std::isfinite(at) && std::isfinite(e))
                curve->append(at, e);
        }
        curve->setPen(QPen(kCertificateCurveColour, perMm * 0.7));
        chart->addSeries(curve);
    }

    auto* points = new QScatterSeries;
    points->setName(tr(certtexts::kSeriesPoints));
    points->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    points->setMarkerSize(perMm * 2.2);
    points->setColor(kCertificatePointColour);
    points->setBorderColor(Qt::white);
    for (const CertificatePoint& p : d.points)
        points->append(p.intensity, p.errorPercent);
    chart->addSeries(points);

    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(xAxis);
        s->attachAxis(yAxis);
    }
    chart->legend()->setFont(font);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->resize(size);
    chart->layout()->activate();
    return chart;
}

// The points' table from row first to before last, its head at top; returns its bottom.
double drawTable(Page& page, const CertificateData& d, double top, double rowMm, int first,
                 int last) {
    const double widths[] = {12, 24, 26, 26, 22, 22, 22, 24};
    const char* heads[] = {certtexts::kColumnIndex,    certtexts::kColumnIntensity,
                           certtexts::kColumnFlow,     certtexts::kColumnMeasured,
                           certtexts::kColumnExpected, certtexts::kColumnTips,
                           certtexts::kColumnError,    certtexts::kColumnResult};
    double x = kMarginMm;
    page.font(3.0, true);
    for (int c = 0; c < 8; ++c) {
        page.text(x, top, widths[c], kTableHeadMm, tr(heads[c]), Qt::AlignCenter);
        x += widths[c];
    }
    const double width = kA4WidthMm - 2 * kMarginMm;
    page.line(kMarginMm, top, kMarginMm + width, top, 0.4);
    page.line(kMarginMm, top + kTableHeadMm, kMarginMm + width, top + kTableHeadMm, 0.25);
    page.font(std::min(3.2, rowMm * 0.5));
    double y = top + kTableHeadMm;
    for (int r = first; r < last; ++r) {
        const CertificatePoint& p = d.points[r];
        const QString cells[] = {QString::number(r + 1),
                                 shortNumber(p.intensity),
                                 number(p.flow, 3),
                                 p.measuredIntensity ? number(*p.measuredIntensity, 3)
                                                     : QStringLiteral("-"),
                                 number(p.expectedTips, 3),
                                 QString::number(p.tips),
                                 number(p.errorPercent, 3, true),
                                 tr(p.pass ? certtexts::kPass : certtexts::kFail)};
        x = kMarginMm;
        for (int c = 0; c < 8; ++c) {
            page.painter().setPen(c == 7 && !p.pass ? QColor(0xB7, 0x1C, 0x1C) : Qt::black);
            page.text(x, y, widths[c], rowMm, cells[c], Qt::AlignCenter);
            x += widths[c];
        }
        page.painter().setPen(Qt::black);
        y += rowMm;
        page.line(kMarginMm, y, kMarginMm + width, y, 0.1);
    }
    page.line(kMarginMm, y, kMarginMm + width, y, 0.4);
    return y;
}

// "第 1 页 共 2 页" at the foot of every page.
void drawFooter(Page& page, int index, int count) {
    page.font(3.0);
    page.text(kMarginMm, kA4HeightMm - kMarginMm + 4, kA4WidthMm - 2 * kMarginMm, 5,
              tr(certtexts::kPageOf).arg(index + 1).arg(count), Qt::AlignCenter);
}

// A page after the first: the title small, and its share of the points' table.
void paintTablePage(Page& page, const CertificateData& d, int index, int count) {
    const double width = kA4WidthMm - 2 * kMarginMm;
    double y = kMarginMm;
    page.font(4.5, true);
    page.text(kMarginMm, y, width, 8, tr(certtexts::kTitle), Qt::AlignCenter);
    y += 10;
    page.font(4.0, true);
    page.text(kMarginMm, y, width, 6, tr(certtexts::kPointsContinued).arg(d.points.size()));
    y += 7;
    const int first = (index - 1) * kRowsOnTablePage;
    const int last = std::min<int>(int(d.points.size()), first + kRowsOnTablePage);
    drawTable(page, d, y, kTablePageRowMm, first, last);
    drawFooter(page, index, count);
}
} // namespace

int certificatePageCount(const CertificateData& d) {
    const int n = int(d.points.size());
    if (n <= kRowsOnFirstPage)
        return 1;
    return 1 + (n + kRowsOnTablePage - 1) / kRowsOnTablePage;
}

QRectF paintCertificate(QPainter& painter, const QRectF& pageRect, const CertificateData& d,
                        int index) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(pageRect, Qt::white);
    Page page(painter, pageRect);
    const int pages = certificatePageCount(d);
    if (index > 0) {
        paintTablePage(page, d, index, pages);
        painter.restore();
        return {};
    }
    const double width = kA4WidthMm - 2 * kMarginMm;
    double y = kMarginMm;

    page.font(7.0, true);
    page.text(kMarginMm, y, width, 10, tr(certtexts::kTitle), Qt::AlignCenter);
    y += 11;
    page.font(4.0);
    page.text(kMarginMm, y, width, 6, tr(certtexts::kGaugeModel), Qt::AlignCenter);
    y += 9;
    page.line(kMarginMm, y, kMarginMm + width, y, 0.5);
    y += 2;

    page.font(3.5);
    const double lineMm = 6;
    page.text(kMarginMm, y, width, lineMm,
              tr(certtexts::kGauge)
                  .arg(d.address)
                  .arg(d.coefficient ? QString::number(*d.coefficient) : QStringLiteral("-"))
                  .arg(orNotGiven(d.port)));
    y += lineMm;
    page.text(kMarginMm, y, width / 2, lineMm, tr(certtexts::kStation).arg(orNotGiven(d.station)));
    page.text(kMarginMm + width / 2, y, width / 2, lineMm,
              tr(certtexts::kOperator).arg(orNotGiven(d.operatorName)));
    y += lineMm;
    page.text(kMarginMm, y, width, lineMm, tr(certtexts::kDate).arg(d.time));
    y += lineMm;
    page.text(kMarginMm, y, width, lineMm,
              tr(certtexts::kSetup)
                  .arg(shortNumber(d.funnelMm), shortNumber(d.volumeMl),
                       shortNumber(d.resolutionMm), shortNumber(d.limitPercent)));
    y += lineMm + 4;

    page.font(4.0, true);
    page.text(kMarginMm, y, width, 6, tr(certtexts::kPointsHeading));
    y += 7;
    if (pages == 1) {
        y = drawTable(page, d, y, kFirstPageRowMm, 0, int(d.points.size())) + 5;
    } else {
        page.font(3.5);
        page.text(kMarginMm, y, width, lineMm,
                  tr(certtexts::kPointsElsewhere).arg(d.points.size()).arg(pages));
        y += lineMm + 5;
    }

    // The chart takes what is left above the curve's lines and the verdict: the table's
    // rows never reach into it (at most kRowsOnFirstPage rows are drawn here).
    const double chartBottom = kA4HeightMm - kMarginMm - 44;
    const QRectF chartRect = page.rect(kMarginMm, y, width, chartBottom - y);
    QGraphicsScene scene;
    QChart* chart = makeChart(d, chartRect.size(), page.px(1.0));
    scene.addItem(chart);
    scene.render(&painter, chartRect, QRectF(QPointF(0, 0), chartRect.size()));
    const QRectF plot = chart->plotArea().translated(chartRect.topLeft());
    y = chartBottom + 2;

    page.font(3.2);
    if (d.curve) {
        QStringList residuals, quoted;
        for (qsizetype i = 0; i < d.curve->residuals.size() && i < d.points.size(); ++i)
            residuals << shortNumber(d.points[i].intensity) + QStringLiteral(" mm/min ") +
                             number(d.curve->residuals[i], 3, true) + QStringLiteral(" %");
        for (const auto& [at, error] : d.curve->quoted)
            quoted << shortNumber(at) + QStringLiteral(" mm/min ") + number(error, 2, true) +
                          QStringLiteral(" %");
        page.text(kMarginMm, y, width, 5.5, tr(certtexts::kCurveForm));
        y += 5.5;
        page.text(kMarginMm, y, width, 5.5,
                  tr(certtexts::kCurveCoefficients)
                      .arg(number(d.curve->alpha, 6), number(d.curve->beta, 6)));
        y += 5.5;
        // More points than a line holds: the residuals shrink to fit rather than run off.
        page.text(kMarginMm, y, width, 5.5,
                  tr(certtexts::kCurveResiduals).arg(residuals.join(QStringLiteral("，"))),
                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        y += 5.5;
        page.text(kMarginMm, y, width, 5.5,
                  tr(certtexts::kCurveAt)
                      .arg(shortNumber(d.lowestIntensity()), shortNumber(d.highestIntensity()),
                           quoted.join(QStringLiteral("，"))));
        y += 5.5;
    } else {
        page.text(kMarginMm, y, width, 5.5, tr(certtexts::kNoCurve));
        y += 5.5;
        if (!d.stopReason.isEmpty())
            page.text(kMarginMm, y, width, 5.5, tr(certtexts::kStopped).arg(d.stopReason));
        y += 16.5;
    }
    y += 3;
    const bool pass = d.verdict == QStringLiteral("PASS");
    const bool fail = d.verdict == QStringLiteral("FAIL");
    const QColor verdictColour = pass   ? QColor(0x2E, 0x7D, 0x32)
                                 : fail ? QColor(0xB7, 0x1C, 0x1C)
                                        : QColor(0x8D, 0x6E, 0x00);
    const QRectF box = page.rect(kMarginMm, y, width, 12);
    painter.setPen(QPen(verdictColour, page.px(0.6)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    page.font(5.5, true);
    painter.setPen(verdictColour);
    painter.drawText(
        box, Qt::AlignCenter,
        pass   ? tr(certtexts::kVerdictPass)
        : fail ? tr(certtexts::kVerdictFail)
               : tr(certtexts::kVerdictIncomplete).arg(d.points.size()).arg(d.intensitiesAsked));
    painter.setPen(Qt::black);
    if (pages > 1)
        drawFooter(page, 0, pages);
    painter.restore();
    return plot;
}

QImage certificateImage(const CertificateData& data, int dpi, QRectF* plotArea) {
    // Every page, one below the other.
    const int pages = certificatePageCount(data);
    const int width = int(std::lround(kA4WidthMm / 25.4 * dpi));
    const int height = int(std::lround(kA4HeightMm / 25.4 * dpi));
    QImage image(width, height * pages, QImage::Format_RGB32);
    const int perMetre = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(perMetre);
    image.setDotsPerMeterY(perMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < pages; ++i) {
        const QRectF plot =
            paintCertificate(painter, QRectF(0, double(height) * i, width, height), data, i);
        if (plotArea && i == 0)
            *plotArea = plot;
    }
    return image;
}

bool writeCertificatePdf(QIODevice& device, const CertificateData& data, QString& problem) {
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(kPdfDpi);
    writer.setTitle(tr(certtexts::kTitle));
    writer.setCreator(QStringLiteral("zr4620d"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        problem = QStringLiteral("cannot write the PDF");
        return false;
    }
    const QRect page = writer.pageLayout().fullRectPixels(kPdfDpi);
    const int pages = certificatePageCount(data);
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !writer.newPage()) {
            problem = QStringLiteral("cannot write the PDF");
            return false;
        }
        paintCertificate(painter, QRectF(QPointF(0, 0), QSizeF(page.size())), data, i);
    }
    if (!painter.end()) {
        problem = QStringLiteral("cannot write the PDF");
        return false;
    }
    return true;
}
