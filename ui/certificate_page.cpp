#include "ui/certificate_page.h"

#include "ui/certificate_texts.h"

#include <QAreaSeries>
#include <QChart>
#include <QCoreApplication>
#include <QFontMetricsF>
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
// A4 as a laboratory files it: a wider left margin for the binder's holes.
constexpr double kLeftMm = 25.0;
constexpr double kRightMm = 15.0;
constexpr double kTopMm = 12.0;
constexpr double kBottomMm = 12.0;
constexpr double kWidthMm = kA4WidthMm - kLeftMm - kRightMm;
// Up to this many points the table stands on the first page above the chart, with rows of
// kFirstPageRowMm; more go to the pages after it, with the gauge's history, in rows of
// kTablePageRowMm.
constexpr int kRowsOnFirstPage = 6;
constexpr double kFirstPageRowMm = 6.0;
constexpr double kTablePageRowMm = 6.0;
constexpr double kTableHeadMm = 10.0;
constexpr double kHeadingMm = 6.5;
constexpr double kInfoLineMm = 5.0;
// Below the history's table, when it leaves intensities out.
constexpr double kHistoryNoteMm = 5.0;
constexpr int kPdfDpi = 300;
const QColor kBandColour{0x43, 0xA0, 0x47, 70};
const QColor kRuleColour{0x60, 0x60, 0x60};
const QColor kPassColour{0x2E, 0x7D, 0x32};
const QColor kFailColour{0xB7, 0x1C, 0x1C};
const QColor kIndeterminateColour{0x8D, 0x6E, 0x00};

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
QString conformityText(Conformity c) {
    return tr(c == Conformity::Pass   ? certtexts::kPass
              : c == Conformity::Fail ? certtexts::kFail
                                      : certtexts::kIndeterminate);
}
QColor conformityColour(Conformity c) {
    return c == Conformity::Pass   ? QColor(Qt::black)
           : c == Conformity::Fail ? kFailColour
                                   : kIndeterminateColour;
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
    // Text that must keep to its box on one line: wider than the box (a broken gauge's
    // figures run to 1e+13, a laboratory's address to a paragraph) it is drawn smaller
    // rather than into its neighbour or off the page.
    void fitted(double x, double y, double w, double h, const QString& text, int flags) {
        const QFont before = m_p.font();
        const double room = px(w) * 0.96;
        const double wide = QFontMetricsF(before).horizontalAdvance(text);
        if (wide > room) {
            QFont smaller = before;
            smaller.setPixelSize(std::max(1, int(before.pixelSize() * room / wide)));
            m_p.setFont(smaller);
        }
        m_p.drawText(rect(x, y, w, h), flags, text);
        m_p.setFont(before);
    }
    void cell(double x, double y, double w, double h, const QString& text) {
        fitted(x, y, w, h, text, Qt::AlignCenter);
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
double drawPointsTable(Page& page, const CertificateData& d, double top, double rowMm, int first,
                       int last) {
    constexpr int kColumns = 10;
    const double widths[kColumns] = {9, 17, 18, 18, 24, 17, 17, 17, 15, 18};
    const char* heads[kColumns] = {certtexts::kColumnIndex,     certtexts::kColumnIntensity,
                                   certtexts::kColumnFlow,      certtexts::kColumnMeasured,
                                   certtexts::kColumnTips,      certtexts::kColumnError,
                                   certtexts::kColumnUError,    certtexts::kColumnUMm,
                                   certtexts::kColumnURelative, certtexts::kColumnResult};
    double x = kLeftMm;
    page.font(2.7, true);
    for (int c = 0; c < kColumns; ++c) {
        page.text(x, top, widths[c], kTableHeadMm, tr(heads[c]), Qt::AlignCenter);
        x += widths[c];
    }
    page.line(kLeftMm, top, kLeftMm + kWidthMm, top, 0.4);
    page.line(kLeftMm, top + kTableHeadMm, kLeftMm + kWidthMm, top + kTableHeadMm, 0.25);
    page.font(std::min(2.9, rowMm * 0.48));
    double y = top + kTableHeadMm;
    const auto orDash = [](const std::optional<double>& v, int decimals) {
        return v ? number(*v, decimals) : QStringLiteral("-");
    };
    for (int r = first; r < last; ++r) {
        const CertificatePoint& p = d.points[r];
        const QString cells[kColumns] = {QString::number(r + 1),
                                         shortNumber(p.intensity),
                                         number(p.flow, 3),
                                         orDash(p.measuredIntensity, 3),
                                         QString::number(p.tips) + QStringLiteral(" / ") +
                                             number(p.expectedTips, 3),
                                         number(p.errorPercent, 3, true),
                                         orDash(p.uErrorPercent, 2),
                                         orDash(p.uMm, 3),
                                         orDash(p.uRelativePercent, 2),
                                         conformityText(p.conformity)};
        x = kLeftMm;
        for (int c = 0; c < kColumns; ++c) {
            page.painter().setPen(c == kColumns - 1 ? conformityColour(p.conformity) : Qt::black);
            page.cell(x, y, widths[c], rowMm, cells[c]);
            x += widths[c];
        }
        page.painter().setPen(Qt::black);
        y += rowMm;
        page.line(kLeftMm, y, kLeftMm + kWidthMm, y, 0.1);
    }
    page.line(kLeftMm, y, kLeftMm + kWidthMm, y, 0.4);
    return y;
}

// The intensities of the history's columns: every one any calibration of the gauge was made
// at, or, when more than a row holds, those most calibrations share, spread over the range.
constexpr int kMaxHistoryColumns = 6;
struct HistoryColumns {
    QList<double> at;
    int of = 0; // how many intensities there are in all
};
bool sameIntensity(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(a, b);
}
HistoryColumns historyColumns(const CertificateData& d) {
    QList<std::pair<double, int>> all; // intensity, in how many rows
    const auto add = [&all](double at) {
        for (auto& [known, rows] : all)
            if (sameIntensity(known, at)) {
                ++rows;
                return;
            }
        all << std::pair{at, 1};
    };
    for (const CertificateHistoryEntry& e : d.history)
        for (const auto& [at, error] : e.errors)
            add(at);
    for (const CertificatePoint& p : d.points)
        add(p.intensity);
    std::sort(all.begin(), all.end());
    HistoryColumns columns{{}, int(all.size())};
    // The most shared first; of the group that does not fit whole, its ends and evenly between.
    for (int rows = int(d.history.size()) + 1; rows > 0; --rows) {
        QList<double> group;
        for (const auto& [at, n] : all)
            if (n == rows)
                group << at;
        const int room = kMaxHistoryColumns - int(columns.at.size());
        if (group.size() <= room) {
            columns.at << group;
        } else {
            for (int i = 0; i < room; ++i)
                columns.at << group[room == 1 ? 0 : i * (group.size() - 1) / (room - 1)];
            break;
        }
    }
    std::sort(columns.at.begin(), columns.at.end());
    return columns;
}

// Row r of the history: the earlier calibrations oldest first, then this one.
CertificateHistoryEntry historyRow(const CertificateData& d, int r) {
    if (r < d.history.size())
        return d.history[r];
    CertificateHistoryEntry now;
    now.number = tr(certtexts::kThisCalibration).arg(d.number);
    now.calibrationDate = d.calibrationDate;
    for (const CertificatePoint& p : d.points)
        now.errors << std::pair{p.intensity, p.errorPercent};
    if (d.curve) {
        now.alpha = d.curve->alpha;
        now.beta = d.curve->beta;
    }
    return now;
}

// The history's table from row first to before last (the last row is this calibration).
double drawHistoryTable(Page& page, const CertificateData& d, double top, double rowMm, int first,
                        int last) {
    const HistoryColumns columns = historyColumns(d);
    constexpr double kNumberMm = 40, kDateMm = 22, kCoefficientMm = 17;
    const double errorMm = (kWidthMm - kNumberMm - kDateMm - 2 * kCoefficientMm) /
                           std::max<qsizetype>(1, columns.at.size());
    page.font(2.7, true);
    double x = kLeftMm;
    page.text(x, top, kNumberMm, kTableHeadMm, tr(certtexts::kColumnNumber), Qt::AlignCenter);
    x += kNumberMm;
    page.text(x, top, kDateMm, kTableHeadMm, tr(certtexts::kColumnDate), Qt::AlignCenter);
    x += kDateMm;
    for (double at : columns.at) {
        page.text(x, top, errorMm, kTableHeadMm, tr(certtexts::kColumnAt).arg(shortNumber(at)),
                  Qt::AlignCenter);
        x += errorMm;
    }
    page.text(x, top, kCoefficientMm, kTableHeadMm, tr(certtexts::kColumnAlpha), Qt::AlignCenter);
    page.text(x + kCoefficientMm, top, kCoefficientMm, kTableHeadMm, tr(certtexts::kColumnBeta),
              Qt::AlignCenter);
    page.line(kLeftMm, top, kLeftMm + kWidthMm, top, 0.4);
    page.line(kLeftMm, top + kTableHeadMm, kLeftMm + kWidthMm, top + kTableHeadMm, 0.25);
    double y = top + kTableHeadMm;
    const auto coefficient = [](const std::optional<double>& v) {
        return v ? number(*v, 4) : QStringLiteral("-");
    };
    for (int r = first; r < last; ++r) {
        const CertificateHistoryEntry e = historyRow(d, r);
        page.font(std::min(2.9, rowMm * 0.48), r == int(d.history.size()));
        x = kLeftMm;
        page.cell(x, y, kNumberMm, rowMm, e.number);
        x += kNumberMm;
        page.cell(x, y, kDateMm, rowMm, e.calibrationDate);
        x += kDateMm;
        for (double intensity : columns.at) {
            QString cell = QStringLiteral("-");
            for (const auto& [there, error] : e.errors)
                if (sameIntensity(there, intensity))
                    cell = number(error, 2, true);
            page.cell(x, y, errorMm, rowMm, cell);
            x += errorMm;
        }
        page.cell(x, y, kCoefficientMm, rowMm, coefficient(e.alpha));
        page.cell(x + kCoefficientMm, y, kCoefficientMm, rowMm, coefficient(e.beta));
        y += rowMm;
        page.line(kLeftMm, y, kLeftMm + kWidthMm, y, 0.1);
    }
    page.line(kLeftMm, y, kLeftMm + kWidthMm, y, 0.4);
    if (last == int(d.history.size()) + 1 && columns.at.size() < columns.of) {
        page.font(2.7);
        page.text(kLeftMm, y + 0.5, kWidthMm, kHistoryNoteMm,
                  tr(certtexts::kHistoryColumnsLeftOut).arg(columns.at.size()).arg(columns.of));
        y += kHistoryNoteMm;
    }
    return y;
}

// On every page: the laboratory, the number and "第 x 页 共 y 页" above a rule.
void drawHeader(Page& page, const CertificateData& d, int index, int count) {
    page.font(3.0);
    if (d.laboratory)
        page.text(kLeftMm, kTopMm, kWidthMm / 2, 5, d.laboratory->name);
    const QString number =
        d.isCertificate ? tr(certtexts::kNumber).arg(d.number) : tr(certtexts::kNoNumber);
    page.text(kLeftMm + kWidthMm / 2, kTopMm, kWidthMm / 2, 5,
              number + QStringLiteral("    ") + tr(certtexts::kPageOf).arg(index + 1).arg(count),
              Qt::AlignRight | Qt::AlignVCenter);
    page.line(kLeftMm, kTopMm + 6, kLeftMm + kWidthMm, kTopMm + 6, 0.3);
}

// At the foot of every page: the results bind only this gauge; on the last, the end.
void drawFooter(Page& page, const CertificateData& d, bool last) {
    const double y = kA4HeightMm - kBottomMm - 5;
    page.line(kLeftMm, y, kLeftMm + kWidthMm, y, 0.2);
    page.font(2.7);
    page.text(kLeftMm, y, kWidthMm, 5,
              tr(certtexts::kOnlyThisItem)
                  .arg(tr(d.isCertificate ? certtexts::kThisCertificate : certtexts::kThisRecord)));
    if (last)
        page.text(kLeftMm, y, kWidthMm, 5,
                  tr(d.isCertificate ? certtexts::kEndCertificate : certtexts::kEndRecord),
                  Qt::AlignRight | Qt::AlignVCenter);
}

// What the pages after the first hold: the points that did not fit on the first, then the
// gauge's history, each split across pages where it must be.
struct Block {
    bool history = false;
    int first = 0, last = 0;
};
constexpr double kContinuationTopMm = kTopMm + 20;
constexpr double kSectionGapMm = 5;

QList<QList<Block>> continuationPages(const CertificateData& d) {
    const double bottom = kA4HeightMm - kBottomMm - 8;
    QList<QList<Block>> pages;
    QList<Block> page;
    double y = kContinuationTopMm;
    const auto place = [&](bool history, int rows) {
        // The history keeps room below it for the note on the intensities it leaves out.
        const double end = bottom - (history ? kHistoryNoteMm : 0);
        for (int first = 0; first < rows;) {
            if (y + kHeadingMm + kTableHeadMm + kTablePageRowMm > end) {
                pages << page;
                page.clear();
                y = kContinuationTopMm;
            }
            const int fit = int((end - y - kHeadingMm - kTableHeadMm) / kTablePageRowMm);
            const int last = std::min(rows, first + fit);
            page << Block{history, first, last};
            y += kHeadingMm + kTableHeadMm + (last - first) * kTablePageRowMm + kSectionGapMm;
            first = last;
        }
    };
    if (d.points.size() > kRowsOnFirstPage)
        place(false, int(d.points.size()));
    if (!d.history.isEmpty())
        place(true, int(d.history.size()) + 1);
    if (!page.isEmpty())
        pages << page;
    return pages;
}

QString titleOf(const CertificateData& d) {
    return tr(d.isCertificate ? certtexts::kTitleCertificate : certtexts::kTitleRecord);
}

// A page after the first: the title small, and its share of the points and the history.
void paintContinuation(Page& page, const CertificateData& d, const QList<Block>& blocks) {
    page.font(4.5, true);
    page.text(kLeftMm, kTopMm + 8, kWidthMm, 8, titleOf(d), Qt::AlignCenter);
    double y = kContinuationTopMm;
    for (const Block& b : blocks) {
        page.font(3.6, true);
        page.text(kLeftMm, y, kWidthMm, kHeadingMm,
                  b.history ? tr(certtexts::kHistoryHeading)
                            : tr(certtexts::kPointsContinued)
                                  .arg(d.points.size())
                                  .arg(shortNumber(d.coverageFactor)));
        y += kHeadingMm;
        y = (b.history ? drawHistoryTable : drawPointsTable)(page, d, y, kTablePageRowMm, b.first,
                                                             b.last) +
            kSectionGapMm;
    }
}

QString missingText(const QStringList& missing) {
    QStringList names;
    for (const QString& m : missing) {
        QString name = m;
        for (const auto& [key, chinese] : certtexts::kMissingNames)
            if (m == QLatin1String(key))
                name = tr(chinese);
        names << name;
    }
    return names.join(tr(certtexts::kListSeparator));
}
} // namespace

int certificatePageCount(const CertificateData& d) {
    return 1 + int(continuationPages(d).size());
}

QRectF paintCertificate(QPainter& painter, const QRectF& pageRect, const CertificateData& d,
                        int index) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(pageRect, Qt::white);
    Page page(painter, pageRect);
    const QList<QList<Block>> continuation = continuationPages(d);
    const int pages = 1 + int(continuation.size());
    drawHeader(page, d, index, pages);
    drawFooter(page, d, index == pages - 1);
    if (index > 0) {
        if (index < pages)
            paintContinuation(page, d, continuation[index - 1]);
        painter.restore();
        return {};
    }
    double y = kTopMm + 8;
    page.font(7.0, true);
    page.text(kLeftMm, y, kWidthMm, 10, titleOf(d), Qt::AlignCenter);
    y += 10;
    page.font(4.0);
    page.text(
        kLeftMm, y, kWidthMm, 6,
        tr(certtexts::kItemHeading).arg(d.model.isEmpty() ? tr(certtexts::kDefaultModel) : d.model),
        Qt::AlignCenter);
    y += 6;
    if (!d.isCertificate) {
        page.font(3.3, true);
        page.painter().setPen(kIndeterminateColour);
        page.text(kLeftMm, y, kWidthMm, 5.5,
                  tr(certtexts::kRecordBecause).arg(missingText(d.missing)), Qt::AlignCenter);
        page.painter().setPen(Qt::black);
        y += 5.5;
    }
    y += 1.5;
    page.line(kLeftMm, y, kLeftMm + kWidthMm, y, 0.5);
    y += 1.5;

    // Who, what, with what, how and when: one line each, halves where two fit.
    page.font(3.1);
    const double half = kWidthMm * 0.58;
    const auto line = [&](const QString& left, const QString& right = {}) {
        const int flags = Qt::AlignLeft | Qt::AlignVCenter;
        page.fitted(kLeftMm, y, right.isEmpty() ? kWidthMm : half - 2, kInfoLineMm, left, flags);
        if (!right.isEmpty())
            page.fitted(kLeftMm + half, y, kWidthMm - half, kInfoLineMm, right, flags);
        y += kInfoLineMm;
    };
    if (d.laboratory) {
        line(tr(certtexts::kLaboratory).arg(d.laboratory->name),
             d.laboratory->accreditation.isEmpty()
                 ? tr(certtexts::kNotAccredited)
                 : tr(certtexts::kAccreditation).arg(d.laboratory->accreditation));
        line(tr(certtexts::kAddress).arg(d.laboratory->address));
    } else {
        line(tr(certtexts::kLaboratory).arg(tr(certtexts::kNotGiven)));
    }
    line(tr(certtexts::kCustomer).arg(orNotGiven(d.customer)),
         tr(certtexts::kLocation).arg(orNotGiven(d.station)));
    line(tr(certtexts::kItem)
             .arg(d.model.isEmpty() ? tr(certtexts::kDefaultModel) : d.model, orNotGiven(d.serial)),
         tr(certtexts::kGauge)
             .arg(d.address)
             .arg(d.coefficient ? QString::number(*d.coefficient) : QStringLiteral("-"))
             .arg(orNotGiven(d.port)));
    if (d.laboratory)
        line(tr(certtexts::kMethod).arg(d.laboratory->method));
    if (d.reference) {
        line(tr(certtexts::kReference)
                 .arg(d.reference->name, d.reference->id, d.reference->certificate,
                      tr(d.reference->kind == QStringLiteral("mass") ? certtexts::kReferenceMass
                                                                     : certtexts::kReferenceVolume),
                      number(d.reference->relativeUncertainty * 100, 2)));
        line(tr(certtexts::kTraceability).arg(d.reference->certificate));
    } else {
        line(tr(certtexts::kNoReference));
    }
    line(tr(certtexts::kConditions)
             .arg(d.waterTemperatureC
                      ? tr(certtexts::kWaterTemperature).arg(number(*d.waterTemperatureC, 1))
                      : tr(certtexts::kNotGiven),
                  shortNumber(d.funnelMm), shortNumber(d.volumeMl), shortNumber(d.resolutionMm),
                  shortNumber(d.limitPercent)));
    if (d.version >= 2)
        line(tr(certtexts::kDates).arg(d.calibrationDate, d.issueDate, d.timeZone));
    else
        line(tr(certtexts::kTime).arg(d.time));
    y += 2;

    page.font(3.8, true);
    page.text(kLeftMm, y, kWidthMm, kHeadingMm,
              tr(certtexts::kPointsHeading).arg(shortNumber(d.coverageFactor)));
    y += kHeadingMm;
    if (d.points.size() <= kRowsOnFirstPage) {
        y = drawPointsTable(page, d, y, kFirstPageRowMm, 0, int(d.points.size())) + 2;
    } else {
        page.font(3.2);
        page.text(kLeftMm, y, kWidthMm, kInfoLineMm,
                  tr(certtexts::kPointsElsewhere).arg(d.points.size()));
        y += kInfoLineMm + 1;
    }
    if (!d.history.isEmpty()) {
        int at = 0;
        for (int p = 0; p < continuation.size() && !at; ++p)
            for (const Block& b : continuation[p])
                if (b.history && !at)
                    at = p + 2;
        page.font(3.2);
        page.text(kLeftMm, y, kWidthMm, kInfoLineMm,
                  tr(certtexts::kHistoryElsewhere).arg(d.history.size()).arg(at));
        y += kInfoLineMm;
    }

    // The rule the conformity follows, in Chinese with its ILAC-G8 name, and as the data say.
    page.font(2.9);
    page.text(
        kLeftMm, y, kWidthMm, 8.5,
        tr(d.rule == DecisionRule::Guarded ? certtexts::kRuleGuarded : certtexts::kRuleSimple),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    y += 8.5;
    if (!d.ruleStatement.isEmpty()) {
        page.text(kLeftMm, y, kWidthMm, 8.5, d.ruleStatement,
                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        y += 8.5;
    }
    if (!d.resolutionWarning.isEmpty()) {
        page.font(2.9, true);
        page.painter().setPen(kIndeterminateColour);
        page.text(kLeftMm, y, kWidthMm, 8.5,
                  tr(certtexts::kResolutionWarning).arg(d.resolutionWarning),
                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        page.painter().setPen(Qt::black);
        y += 8.5;
    }

    // From the foot up: the signatures, the verdict and the curve's lines; the chart takes
    // what is left between them and the table.
    const double signaturesTop = kA4HeightMm - kBottomMm - 5 - 9;
    const double verdictTop = signaturesTop - 2 - 11;
    const double linesTop = verdictTop - 2 - 4 * 5.0;
    const QRectF chartRect = page.rect(kLeftMm, y, kWidthMm, linesTop - 1 - y);
    QGraphicsScene scene;
    QChart* chart = makeChart(d, chartRect.size(), page.px(1.0));
    scene.addItem(chart);
    scene.render(&painter, chartRect, QRectF(QPointF(0, 0), chartRect.size()));
    const QRectF plot = chart->plotArea().translated(chartRect.topLeft());

    y = linesTop;
    page.font(2.9);
    if (d.curve) {
        QStringList residuals, quoted;
        for (qsizetype i = 0; i < d.curve->residuals.size() && i < d.points.size(); ++i)
            residuals << shortNumber(d.points[i].intensity) + QStringLiteral(" mm/min ") +
                             number(d.curve->residuals[i], 3, true) + QStringLiteral(" %");
        for (const auto& [at, error] : d.curve->quoted)
            quoted << shortNumber(at) + QStringLiteral(" mm/min ") + number(error, 2, true) +
                          QStringLiteral(" %");
        page.text(kLeftMm, y, kWidthMm, 5, tr(certtexts::kCurveForm));
        y += 5;
        page.text(kLeftMm, y, kWidthMm, 5,
                  tr(certtexts::kCurveCoefficients)
                      .arg(number(d.curve->alpha, 6), number(d.curve->beta, 6)));
        y += 5;
        // The residuals of a first page's points keep to their line, a little smaller if
        // they must; of more points than a line holds, they wrap rather than run off.
        const QString residualText =
            tr(certtexts::kCurveResiduals).arg(residuals.join(QStringLiteral("，")));
        if (d.points.size() <= kRowsOnFirstPage)
            page.fitted(kLeftMm, y, kWidthMm, 5, residualText, Qt::AlignLeft | Qt::AlignVCenter);
        else
            page.text(kLeftMm, y, kWidthMm, 5, residualText,
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        y += 5;
        page.text(kLeftMm, y, kWidthMm, 5,
                  tr(certtexts::kCurveAt)
                      .arg(shortNumber(d.lowestIntensity()), shortNumber(d.highestIntensity()),
                           quoted.join(QStringLiteral("，"))));
    } else {
        page.text(kLeftMm, y, kWidthMm, 5, tr(certtexts::kNoCurve));
        y += 5;
        if (!d.stopReason.isEmpty())
            page.text(kLeftMm, y, kWidthMm, 5, tr(certtexts::kStopped).arg(d.stopReason));
    }

    const QString verdicts[] = {
        tr(certtexts::kVerdictPass), tr(certtexts::kVerdictFail),
        tr(certtexts::kVerdictIndeterminate),
        tr(certtexts::kVerdictIncomplete).arg(d.points.size()).arg(d.intensitiesAsked)};
    const int which = d.verdict == QStringLiteral("PASS")            ? 0
                      : d.verdict == QStringLiteral("FAIL")          ? 1
                      : d.verdict == QStringLiteral("INDETERMINATE") ? 2
                                                                     : 3;
    const QColor verdictColour = which == 0   ? kPassColour
                                 : which == 1 ? kFailColour
                                              : kIndeterminateColour;
    const QRectF box = page.rect(kLeftMm, verdictTop, kWidthMm, 11);
    painter.setPen(QPen(verdictColour, page.px(0.6)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    page.font(5.0, true);
    painter.setPen(verdictColour);
    painter.drawText(box, Qt::AlignCenter, verdicts[which]);
    painter.setPen(Qt::black);

    // Names printed, with room beside each for the hand that signs.
    page.font(3.3);
    const QString signatures[] = {
        tr(certtexts::kCalibratedBy).arg(orNotGiven(d.operatorName)),
        tr(certtexts::kCheckedBy).arg(orNotGiven(d.checkedBy)),
        tr(certtexts::kApprovedBy)
            .arg(d.laboratory ? d.laboratory->approvedBy : tr(certtexts::kNotGiven))};
    for (int i = 0; i < 3; ++i) {
        const double x = kLeftMm + i * kWidthMm / 3;
        page.text(x, signaturesTop, kWidthMm / 3, 7, signatures[i]);
        page.line(x + 30, signaturesTop + 6, x + kWidthMm / 3 - 3, signaturesTop + 6, 0.15);
    }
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
    writer.setTitle(
        tr(data.isCertificate ? certtexts::kPdfTitleCertificate : certtexts::kPdfTitleRecord));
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
