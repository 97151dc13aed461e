// The main window: layout, texts, fonts, colours, lamps, MainView and the handler signals.
#include "tests/support/list_operator.h"
#include "tests/support/modal_answerer.h"
#include "ui/frm_main.h"
#include "ui/frm_main_layout.h"
#include "ui/lamps.h"

#include <QAccessible>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(BoxId)
Q_DECLARE_METATYPE(Lamp)

namespace {
const QColor kGrey(0xE0, 0xE0, 0xE0);
const QColor kRedInk(0xFF, 0x00, 0x00);
const QString kTitle = QStringLiteral("ZR4620D雨量传感器");
const QString kLampTip = QStringLiteral("数据采集通讯状态指示");

QString shownText(const QWidget* w) {
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    return {};
}

QStringList lampStack(const FrmMain& w) {
    QStringList order; // back to front
    for (const QObject* child : w.control("Picture2")->children())
        order << child->objectName();
    return order;
}

QString lampName(Lamp lamp) {
    return QString::fromLatin1(controlName(lamp));
}

// Spies on every signal FrmMain declares itself, to see which one an action raised.
struct SignalSpies {
    explicit SignalSpies(FrmMain* w) {
        const QMetaObject* mo = w->metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() == QMetaMethod::Signal)
                spies.emplace(QString::fromLatin1(m.name()), std::make_unique<QSignalSpy>(w, m));
        }
    }
    // Names of the signals raised so far, each once per emission.
    QStringList raised() const {
        QStringList names;
        for (const auto& [name, spy] : spies)
            for (qsizetype i = 0; i < spy->count(); ++i)
                names << name;
        return names;
    }
    std::map<QString, std::unique_ptr<QSignalSpy>> spies;
};

const QColor kShadow(0x80, 0x80, 0x80);
const QColor kHighlight(0xFF, 0xFF, 0xFF);

QImage windowImage(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The first pixel of rect (window coordinates) outside every hole that is not colour.
std::optional<QPoint> firstOff(const QImage& image, const QRect& rect, const QColor& colour,
                               const QList<QRect>& holes = {}) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QPoint p(x, y);
            if (std::any_of(holes.begin(), holes.end(),
                            [&](const QRect& h) { return h.contains(p); }))
                continue;
            if (image.pixelColor(p) != colour)
                return p;
        }
    }
    return std::nullopt;
}

QString where(const QImage& image, std::optional<QPoint> p) {
    if (!p)
        return {};
    return QStringLiteral("(%1, %2) is %3")
        .arg(p->x())
        .arg(p->y())
        .arg(image.pixelColor(*p).name());
}

// What the window's grab shows of one frame, found from the pixels alone.
struct FramePixels {
    int outlineRow = -1; // window row of the outline's top edge
    int gapLeft = -1;    // first column (window) where that edge stops for the caption
    int gapRight = -1;   // last such column
};

FramePixels findOutline(const QImage& image, const QRect& frame) {
    FramePixels f;
    // The left edge's shadow column starts at the top edge.
    for (int y = frame.top(); y < frame.bottom(); ++y) {
        if (image.pixelColor(frame.left(), y) == kShadow) {
            f.outlineRow = y;
            break;
        }
    }
    if (f.outlineRow < 0)
        return f;
    for (int x = frame.left() + 1; x < frame.right(); ++x) {
        // Shadow over highlight: a grey pixel of the caption's text is never both.
        const bool edge = image.pixelColor(x, f.outlineRow) == kShadow &&
                          image.pixelColor(x, f.outlineRow + 1) == kHighlight;
        if (!edge && f.gapLeft < 0)
            f.gapLeft = x;
        if (edge && f.gapLeft >= 0) {
            f.gapRight = x - 1;
            break;
        }
    }
    return f;
}

// Counts the paint events of one widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* w) : m_w(w) { w->installEventFilter(this); }
    ~PaintCount() override { m_w->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }

private:
    QWidget* m_w;
};

struct ControlRow {
    const char* name;
    const char* container;
    const char* kind;
    int x, y, w, h;
    const char* text = "";
};

// The window as documented, written out independently of the window's own table.
const std::vector<ControlRow>& documentedControls() {
    static const std::vector<ControlRow> rows = [] {
        std::vector<ControlRow> r;
        auto row = [&r](const char* name, const char* container, const char* kind, int x, int y,
                        int w, int h, const char* text = "") {
            r.push_back({name, container, kind, x, y, w, h, text});
        };
        const char* win = "frmMain";
        row("Frame10", win, "QGroupBox", 8, 8, 401, 49, "MODBUS设置");
        row("Label8(0)", "Frame10", "QLabel", 8, 24, 57, 17, "设备地址");
        row("txtStationID", "Frame10", "QLineEdit", 56, 24, 33, 18, "2");
        row("Label8(3)", "Frame10", "QLabel", 104, 24, 57, 17, "功 能 码");
        row("txtFunID", "Frame10", "QLineEdit", 152, 24, 33, 18, "3");
        row("Label8(1)", "Frame10", "QLabel", 192, 24, 57, 17, "超始地址");
        row("txtStartID", "Frame10", "QLineEdit", 240, 24, 33, 18, "0");
        row("Label8(2)", "Frame10", "QLabel", 288, 24, 49, 17, "数据长度");
        row("txtDataLength", "Frame10", "QLineEdit", 336, 24, 33, 18, "1");

        row("Frame5", win, "QGroupBox", 424, 8, 389, 52, "串口设置");
        row("Label3", "Frame5", "QLabel", 8, 16, 41, 17, "串口号");
        row("Combo1", "Frame5", "QComboBox", 48, 16, 73, 20, "COM4");
        row("Label5(2)", "Frame5", "QLabel", 136, 16, 41, 17, "波特率");
        row("Combo2", "Frame5", "QComboBox", 176, 16, 73, 20, "19200");
        row("cmdCom", "Frame5", "QPushButton", 280, 16, 73, 25, "保存设置");

        row("Frame2", win, "QGroupBox", 8, 64, 409, 249, "观察窗");
        row("PictureShow", "Frame2", "QFrame", 24, 24, 377, 185);
        row("lblDanWei(1)", "PictureShow", "QLabel", 0, 72, 97, 33, "雨量");
        row("txtValue(0)", "PictureShow", "QLineEdit", 80, 64, 153, 52, "0");
        row("lblDanWei(8)", "PictureShow", "QLabel", 248, 72, 105, 33, "×0.2mm");

        row("Frame6", win, "QGroupBox", 424, 64, 393, 41, "运行状态指示");
        row("Picture2", "Frame6", "QFrame", 8, 16, 60, 17);
        row("imgNotConnected", "Picture2", "QLabel", 24, 0, 15, 16);
        row("ImgYellow", "Picture2", "QLabel", 24, 0, 16, 16);
        row("imgConnected", "Picture2", "QLabel", 24, 0, 16, 16);
        row("lblErrCounter", "Frame6", "QLabel", 80, 16, 57, 17, "0");
        row("Line1", "Frame6", "LineWidget", 136, 16, 9, 17);
        row("lblCounter", "Frame6", "QLabel", 152, 16, 49, 17, "0");

        row("Frame7", win, "QGroupBox", 424, 112, 393, 89, "参数");
        row("lblsetValue(4)", "Frame7", "QLabel", 8, 16, 89, 17, "系数");
        row("txtsetValue(4)", "Frame7", "QLineEdit", 88, 16, 65, 18, "1000");
        row("cmdREAD(4)", "Frame7", "QPushButton", 176, 16, 81, 25, "读出");
        row("cmdSet(4)", "Frame7", "QPushButton", 280, 16, 81, 25, "设置");
        row("Label2(2)", "Frame7", "QLabel", 8, 40, 161, 17, "值范围为：1-1000,默认500");
        row("lblsetValue(0)", "Frame7", "QLabel", 8, 56, 89, 17, "清零");
        row("txtsetValue(5)", "Frame7", "QLineEdit", 88, 56, 65, 18, "0");
        row("cmdREAD(5)", "Frame7", "QPushButton", 176, 56, 81, 25, "读出");
        row("cmdSet(5)", "Frame7", "QPushButton", 280, 56, 81, 25, "设置");

        row("Frame12", win, "QGroupBox", 424, 216, 393, 97, "设备地址修改操作");
        row("Label2(7)", "Frame12", "QLabel", 24, 32, 105, 17, "将地址       改为");
        row("txtSetID(0)", "Frame12", "QLineEdit", 64, 32, 29, 18, "1");
        row("txtSetID(1)", "Frame12", "QLineEdit", 152, 32, 37, 18, "1");
        row("Label2(13)", "Frame12", "QLabel", 24, 64, 121, 17, "地址值范围为：1-249");
        row("cmdChangeID", "Frame12", "QPushButton", 272, 16, 81, 33, "执行");
        row("cmdReadAdd", "Frame12", "QPushButton", 272, 56, 81, 33, "读地址");

        row("Frame11", win, "QGroupBox", 8, 320, 809, 81, "数据查询操作");
        row("Label8(4)", "Frame11", "QLabel", 64, 32, 81, 17, "定时时长(ms)");
        row("txtTimerSet", "Frame11", "QLineEdit", 160, 32, 41, 18, "1000");
        row("comDoOnce", "Frame11", "QPushButton", 216, 24, 112, 40, "单次");
        row("cmdOneM", "Frame11", "QPushButton", 352, 24, 128, 40, "循环");
        row("cmdStopOnce", "Frame11", "QPushButton", 496, 24, 120, 40, "停止");
        row("Command1", "Frame11", "QPushButton", 632, 24, 160, 40, "主动上传模式");

        row("Frame1", win, "QGroupBox", 8, 408, 809, 89, "二次开发命令观察窗口");
        row("Label1", "Frame1", "QLabel", 8, 16, 57, 17, "发送命令:");
        row("txtCommand", "Frame1", "QLineEdit", 64, 16, 305, 21);
        row("Label7", "Frame1", "QLabel", 8, 40, 57, 17, "接收命令:");
        row("txtState", "Frame1", "QPlainTextEdit", 64, 40, 729, 41);
        return r;
    }();
    return rows;
}

QStringList documentedNames() {
    QStringList names;
    for (const ControlRow& r : documentedControls())
        names << QString::fromLatin1(r.name);
    return names;
}
} // namespace

class TstFrmMain : public QObject {
    Q_OBJECT
    std::unique_ptr<FrmMain> m_w;

    template <typename T> T* ctl(const QString& name) const {
        auto* w = qobject_cast<T*>(m_w->control(name));
        if (!w)
            qWarning("no control %s of the expected kind", qPrintable(name));
        return w;
    }

    // What the event loop does before the window paints, without waiting for it.
    void paintNow() { QCoreApplication::sendPostedEvents(m_w.get(), QEvent::UpdateRequest); }

    // The window on screen, its received-text box painted with text.
    [[nodiscard]] bool showWithStateText(const std::string& text) {
        m_w->show();
        if (!QTest::qWaitForWindowExposed(m_w.get()) || !m_w->setText(box(Box::txtState), text))
            return false;
        paintNow();
        return true;
    }

private slots:
    void init() { m_w = std::make_unique<FrmMain>(); }
    void cleanup() { m_w.reset(); }

    void windowFrame() {
        QCOMPARE(m_w->windowTitle(), kTitle);
        QCOMPARE(m_w->objectName(), QStringLiteral("frmMain"));
        QCOMPARE(m_w->size(), QSize(816, 504));
        const Qt::WindowFlags f = m_w->windowFlags();
        QVERIFY(f & Qt::WindowMinimizeButtonHint);
        QVERIFY(f & Qt::WindowCloseButtonHint);
        QVERIFY(f & Qt::CustomizeWindowHint); // without it the system adds maximize back
        QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
        QCOMPARE(m_w->palette().color(QPalette::Window), kGrey);
        QVERIFY(m_w->autoFillBackground());
        QVERIFY(m_w->layout() == nullptr);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2((m_w->geometry().center() - screen.center()).manhattanLength() <= 1,
                 "window opens centred on the screen");
    }

    void resizingMovesNothing() {
        const QRect frame = m_w->control("Frame1")->geometry();
        const QRect state = m_w->control("txtState")->geometry();
        m_w->resize(1000, 700);
        m_w->resize(400, 300);
        QCOMPARE(m_w->control("Frame1")->geometry(), frame);
        QCOMPARE(m_w->control("txtState")->geometry(), state);
    }

    void icon() {
        QVERIFY(!m_w->windowIcon().isNull());
        QVERIFY(m_w->windowIcon().availableSizes().contains(QSize(32, 32)));
        const QImage image(QStringLiteral(":/ui/icon.png"));
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        QVERIFY(image.colorCount() <= 256);
    }

    void controls_data() {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        for (const ControlRow& r : documentedControls())
            QTest::newRow(r.name) << QString::fromLatin1(r.container) << QString::fromLatin1(r.kind)
                                  << QRect(r.x, r.y, r.w, r.h) << QString::fromUtf8(r.text);
    }
    void controls() {
        QFETCH(QString, container);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        QWidget* w = m_w->control(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->objectName(), name);
        QVERIFY2(w->inherits(qPrintable(kind)), w->metaObject()->className());
        QCOMPARE(w->parentWidget()->objectName(), container);
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(shownText(w), text);
        QVERIFY(w->isVisibleTo(m_w.get()));
        QVERIFY(w->isEnabled());
        if (auto* e = qobject_cast<QLineEdit*>(w))
            QVERIFY(!e->isReadOnly());
        if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            QVERIFY(!p->isReadOnly());
    }

    void everyControlIsListed() {
        // Nothing the window names is missing from the documented table, and
        // nothing is named twice.
        QStringList built;
        for (QWidget* w : m_w->findChildren<QWidget*>()) {
            if (!w->objectName().isEmpty() && m_w->control(w->objectName()) == w)
                built << w->objectName();
        }
        QStringList documented = documentedNames();
        built.sort();
        documented.sort();
        QCOMPARE(built, documented);
        QCOMPARE(m_w->control("Timer2"), nullptr);
        QCOMPARE(m_w->control("txtValue(1)"), nullptr);
    }

    void fonts_data() {
        QTest::addColumn<QString>("face");
        QTest::addColumn<QStringList>("acceptable");
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("weight");
        const QStringList song{"宋体",
                               "SimSun",
                               "NSimSun",
                               "Noto Sans Mono CJK SC",
                               "Noto Serif CJK SC",
                               "Noto Sans CJK SC"};
        const QStringList arialBlack{"Arial Black", "Liberation Sans", "DejaVu Sans"};
        const QStringList msSans{"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans",
                                 "DejaVu Sans"};
        QTest::newRow("frmMain") << "宋体" << song << 9.0 << int(QFont::Normal);
        QTest::newRow("Label8(3)") << "宋体" << song << 9.0 << int(QFont::Normal);
        QTest::newRow("txtStationID") << "宋体" << song << 9.0 << int(QFont::Normal);
        QTest::newRow("Frame1") << "宋体" << song << 9.0 << int(QFont::Normal);
        QTest::newRow("txtValue(0)") << "宋体" << song << 36.0 << int(QFont::Normal);
        QTest::newRow("lblDanWei(1)") << "MS Sans Serif" << msSans << 18.0 << int(QFont::Normal);
        QTest::newRow("lblDanWei(8)") << "Arial Black" << arialBlack << 18.0 << int(QFont::Black);
        for (const char* b : {"comDoOnce", "cmdOneM", "cmdStopOnce", "Command1"})
            QTest::newRow(b) << "宋体" << song << 14.25 << int(QFont::Bold);
        QTest::newRow("cmdCom") << "宋体" << song << 9.0 << int(QFont::Normal);
    }
    void fonts() {
        QFETCH(QString, face);
        QFETCH(QStringList, acceptable);
        QFETCH(double, points);
        QFETCH(int, weight);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        QWidget* w = name == "frmMain" ? m_w.get() : m_w->control(name);
        QVERIFY(w);
        const QFont f = w->font();
        QCOMPARE(f.families().value(0), face);
        QCOMPARE(f.pointSizeF(), points);
        QCOMPARE(int(f.weight()), weight);
        // The face actually resolved must be one we asked for, not a random default.
        const QString resolved = QFontInfo(f).family();
        QVERIFY2(acceptable.contains(resolved), qPrintable(resolved));
    }

    void colours_data() {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        const QColor windowText = QApplication::palette().color(QPalette::WindowText);
        QTest::newRow("Label2(2)") << kRedInk << kGrey;
        QTest::newRow("Label2(13)") << kRedInk << kGrey;
        QTest::newRow("lblDanWei(8)") << kRedInk << kGrey;
        QTest::newRow("lblDanWei(1)") << QColor(Qt::black) << kGrey;
        QTest::newRow("Label8(0)") << windowText << kGrey;
        QTest::newRow("lblCounter") << windowText << kGrey;
        for (const char* frame :
             {"Frame10", "Frame5", "Frame2", "Frame6", "Frame7", "Frame12", "Frame11", "Frame1"})
            QTest::newRow(frame) << windowText << kGrey;
        QTest::newRow("PictureShow") << windowText << kGrey;
        QTest::newRow("Picture2") << windowText << kGrey;
    }
    void colours() {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        QWidget* w = m_w->control(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(w);
        QCOMPARE(w->palette().color(QPalette::WindowText), text);
        QCOMPARE(w->palette().color(w->backgroundRole()), background);
        // Only the two labels of the value display are transparent; everything else
        // paints its own grey, which spares what lies behind it a repaint.
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const bool transparent = name.startsWith(QLatin1String("lblDanWei"));
        QCOMPARE(w->autoFillBackground(), !transparent);
    }

    // Frames under the window's own style and under another: they draw themselves.
    void framesAreFlatWithOutlineThroughCaption_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("frame");
        for (const char* style : {"Fusion", "Windows"})
            for (const char* frame : {"Frame10", "Frame5", "Frame2", "Frame6", "Frame7", "Frame12",
                                      "Frame11", "Frame1"})
                QTest::addRow("%s %s", frame, style)
                    << QString::fromLatin1(style) << QString::fromLatin1(frame);
    }
    void framesAreFlatWithOutlineThroughCaption() {
        QFETCH(QString, style);
        QFETCH(QString, frame);
        const QString before = QApplication::style()->name();
        QApplication::setStyle(style);
        auto restore = qScopeGuard([&] { QApplication::setStyle(before); });
        FrmMain w;
        auto* box = qobject_cast<QGroupBox*>(w.control(frame));
        QVERIFY(box);
        const QImage image = windowImage(w);
        // Frames laid out to x = 817 lose their last column to the 816-pixel client area.
        const QRect r = box->geometry() & w.rect();
        const QFontMetrics fm(box->font());
        const int band = fm.height();

        const FramePixels f = findOutline(image, r);
        QVERIFY2(f.outlineRow >= 0, "no outline on the left edge");
        // The top edge runs through the middle of the caption band.
        QVERIFY2(qAbs(f.outlineRow - r.top() - band / 2) <= 1,
                 qPrintable(QStringLiteral("outline at row %1 of a %2-row caption band")
                                .arg(f.outlineRow - r.top())
                                .arg(band)));
        // It is broken only where the caption sits, near the left, one blank column
        // either side of the text.
        QVERIFY2(f.gapLeft > r.left() + 2 && f.gapLeft < r.left() + 12, "caption not at the left");
        const int textWidth = fm.horizontalAdvance(box->title());
        QVERIFY2(qAbs((f.gapRight - f.gapLeft + 1) - (textWidth + 2)) <= 1,
                 qPrintable(QStringLiteral("gap of %1 columns for a caption %2 wide")
                                .arg(f.gapRight - f.gapLeft + 1)
                                .arg(textWidth)));
        const QRect gap(f.gapLeft, r.top(), f.gapRight - f.gapLeft + 1, band);
        QCOMPARE(image.pixelColor(f.gapLeft, f.outlineRow), kGrey);
        QCOMPARE(image.pixelColor(f.gapRight, f.outlineRow), kGrey);
        // The caption's ink lies above and below the outline's row.
        const QColor ink = box->palette().color(QPalette::WindowText);
        auto inkIn = [&](int top, int bottom) {
            return firstOff(image, QRect(gap.left(), top, gap.width(), bottom - top + 1), kGrey)
                .has_value();
        };
        QVERIFY2(inkIn(r.top(), f.outlineRow - 1), "no caption text above the outline");
        QVERIFY2(inkIn(f.outlineRow + 1, r.top() + band - 1), "no caption text below the outline");
        QVERIFY(image.pixelColor(gap.center()) != kShadow || ink == kShadow);

        // The etched edge: shadow with highlight inside it at the top and left, outside it
        // at the bottom and right, the top edge interrupted by the gap.
        const int top = f.outlineRow;
        const QList<QRect> gapHole{QRect(gap.left(), top, gap.width(), 2)};
        auto check = [&](const QRect& line, const QColor& colour, const char* what) {
            const auto off = firstOff(image, line, colour, gapHole);
            QVERIFY2(!off,
                     qPrintable(QLatin1String(what) + QStringLiteral(": ") + where(image, off)));
        };
        check(QRect(r.left(), top, r.width() - 1, 1), kShadow, "top edge");
        check(QRect(r.left() + 1, top + 1, r.width() - 3, 1), kHighlight, "top highlight");
        check(QRect(r.left(), top, 1, r.bottom() - top), kShadow, "left edge");
        check(QRect(r.left() + 1, top + 1, 1, r.bottom() - top - 2), kHighlight, "left highlight");
        const QRect full = box->geometry();
        const QRect visible = w.rect();
        check(QRect(full.left(), full.bottom() - 1, full.width() - 1, 1) & visible, kShadow,
              "bottom edge");
        check(QRect(full.left(), full.bottom(), full.width(), 1) & visible, kHighlight,
              "bottom highlight");
        check(QRect(full.right() - 1, top, 1, full.bottom() - top) & visible, kShadow,
              "right edge");
        check(QRect(full.right(), top, 1, full.bottom() - top + 1) & visible, kHighlight,
              "right highlight");

        // Everything else is flat grey: above the outline beside the caption, the whole
        // interior and under the caption, except where a control lies.
        QList<QRect> holes{gap};
        for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            holes << child->geometry().translated(r.topLeft());
        const auto above =
            firstOff(image, QRect(r.left(), r.top(), r.width(), top - r.top()), kGrey, holes);
        QVERIFY2(!above, qPrintable(QStringLiteral("above the outline: ") + where(image, above)));
        const QRect interior =
            QRect(QPoint(full.left() + 2, top + 2), QPoint(full.right() - 2, full.bottom() - 2)) &
            visible;
        const auto inside = firstOff(image, interior, kGrey, holes);
        QVERIFY2(!inside, qPrintable(QStringLiteral("interior: ") + where(image, inside)));
    }

    void panelsAreFlat_data() {
        QTest::addColumn<QString>("style");
        for (const char* style : {"Fusion", "Windows"})
            QTest::newRow(style) << QString::fromLatin1(style);
    }
    void panelsAreFlat() {
        QFETCH(QString, style);
        const QString before = QApplication::style()->name();
        QApplication::setStyle(style);
        auto restore = qScopeGuard([&] { QApplication::setStyle(before); });
        FrmMain w;
        const QImage image = windowImage(w);
        for (const char* name : {"PictureShow", "Picture2"}) {
            QWidget* panel = w.control(QString::fromLatin1(name));
            QVERIFY(panel);
            const QRect r(panel->mapTo(&w, QPoint(0, 0)), panel->size());
            QList<QRect> holes;
            for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // The value display's labels are transparent; their text is ink, their
                // background the panel's grey, so only their glyphs are left out.
                if (child->objectName().startsWith(QLatin1String("lblDanWei")))
                    continue;
                holes << QRect(child->mapTo(&w, QPoint(0, 0)), child->size());
            }
            const auto off = firstOff(image, r, kGrey, holes);
            if (!off)
                continue;
            // A glyph of a transparent label is fine; anything else is a patch.
            const QWidget* under = w.childAt(*off);
            QVERIFY2(under && under->objectName().startsWith(QLatin1String("lblDanWei")),
                     qPrintable(QLatin1String(name) + QStringLiteral(": ") + where(image, off)));
        }
    }

    // Controls paint their own grey so that a change repaints only them: the pixels must
    // be those of the frame they cover.
    void opaqueControlsLookTransparent() {
        const QImage opaque = windowImage(*m_w);
        // Not the lamps: only the front one shows, the red one's transparent corners too.
        for (const QString& name : documentedNames())
            if (m_w->control(name)->parentWidget()->objectName() != QLatin1String("Picture2"))
                m_w->control(name)->setAutoFillBackground(false);
        const QImage transparent = windowImage(*m_w);
        QCOMPARE(opaque.size(), transparent.size());
        std::optional<QPoint> differs;
        for (int y = 0; y < opaque.height() && !differs; ++y)
            for (int x = 0; x < opaque.width() && !differs; ++x)
                if (opaque.pixel(x, y) != transparent.pixel(x, y))
                    differs = QPoint(x, y);
        QVERIFY2(!differs,
                 qPrintable(QStringLiteral("opaque ") + where(opaque, differs) +
                            QStringLiteral(", transparent ") + where(transparent, differs)));
    }

    // A counter that changes repaints itself, not the frame it lies on.
    void counterChangeLeavesItsFrameAlone() {
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        QWidget* counter = m_w->control("lblCounter");
        PaintCount frame(m_w->control("Frame6"));
        PaintCount label(counter);
        m_w->setCaption(Label::lblCounter, "5");
        QTRY_VERIFY(label.count > 0);
        QCOMPARE(frame.count, 0);
    }

    // A reply that follows its request at once is painted together with it: the window
    // asks to repaint after the request, and that repaint waits for the reply.
    void replyAtOnceSharesTheRequestsRepaint() {
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        PaintCount yellow(m_w->control("ImgYellow"));
        PaintCount green(m_w->control("imgConnected"));
        m_w->showLamp(Lamp::ImgYellow);
        QCoreApplication::sendPostedEvents(m_w.get(), QEvent::UpdateRequest);
        QCOMPARE(yellow.count, 0);
        m_w->showLamp(Lamp::imgConnected);
        QTRY_COMPARE(green.count, 1);
        QCOMPARE(yellow.count, 0);
    }

    // Without a reply the request's repaint comes all the same, a moment later.
    void heldRepaintComesWithoutReply() {
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        PaintCount yellow(m_w->control("ImgYellow"));
        m_w->showLamp(Lamp::ImgYellow);
        QCoreApplication::sendPostedEvents(m_w.get(), QEvent::UpdateRequest);
        QCOMPARE(yellow.count, 0);
        QTRY_COMPARE_WITH_TIMEOUT(yellow.count, 1, 1000);
        QCOMPARE(m_w->frontLamp(), Lamp::ImgYellow);
    }

    // The received-text box is replaced as setPlainText would: the view at the start,
    // no undo into the previous text.
    void stateBoxReplacedFromTheStart() {
        auto* state = ctl<QPlainTextEdit>("txtState");
        QVERIFY(m_w->setText(box(Box::txtState), " 01 03 02 00 07 F9 86"));
        paintNow();
        state->moveCursor(QTextCursor::End);
        QVERIFY(m_w->setText(box(Box::txtState), " 01 03 02 00 08 B9 82"));
        paintNow();
        QCOMPARE(state->toPlainText(), QStringLiteral(" 01 03 02 00 08 B9 82"));
        QCOMPARE(state->textCursor().position(), 0);
        QVERIFY(!state->document()->isUndoAvailable());
        QVERIFY(m_w->setText(box(Box::txtState), ""));
        paintNow();
        QCOMPARE(state->toPlainText(), QString());
        QCOMPARE(state->document()->blockCount(), 1);
    }

    // The box's document takes a text when the window paints; until then the window
    // answers with the newest text, and only the last of several texts is laid out.
    void stateBoxTakesItsTextWhenPainted() {
        auto* state = ctl<QPlainTextEdit>("txtState");
        QVERIFY(m_w->setText(box(Box::txtState), " 01 03 02 00 07 F9 86"));
        paintNow();
        int changes = 0;
        connect(state->document(), &QTextDocument::contentsChange, state, [&] { ++changes; });

        // A request empties the box, the reply repeats the last one: nothing to redo.
        QVERIFY(m_w->setText(box(Box::txtState), ""));
        QCOMPARE(m_w->text(box(Box::txtState)), std::optional<std::string>(""));
        QVERIFY(m_w->setText(box(Box::txtState), " 01 03 02 00 07 F9 86"));
        paintNow();
        QCOMPARE(changes, 0);

        // Emptied, then a new reply: one change, to the new text.
        QVERIFY(m_w->setText(box(Box::txtState), ""));
        QVERIFY(m_w->setText(box(Box::txtState), " 01 03 02 00 08 B9 82"));
        QCOMPARE(m_w->text(box(Box::txtState)),
                 std::optional<std::string>(" 01 03 02 00 08 B9 82"));
        QCOMPARE(state->toPlainText(), QStringLiteral(" 01 03 02 00 07 F9 86"));
        paintNow();
        QCOMPARE(state->toPlainText(), QStringLiteral(" 01 03 02 00 08 B9 82"));
        QCOMPARE(changes, 1);
    }

    // A window that is never shown is never painted: its box takes the text all the same.
    void hiddenWindowsStateBoxTakesItsText() {
        auto* state = ctl<QPlainTextEdit>("txtState");
        QVERIFY(!m_w->isVisible());
        QVERIFY(m_w->setText(box(Box::txtState), " 01 06"));
        QTRY_COMPARE(state->toPlainText(), QStringLiteral(" 01 06"));
    }

    // What the operator types lands in the text the window last set, not in the one it
    // replaces.
    void typingIntoTheStateBoxKeepsTheNewestText() {
        QVERIFY(showWithStateText(" 01 03"));
        auto* state = ctl<QPlainTextEdit>("txtState");
        QVERIFY(m_w->setText(box(Box::txtState), " 01 06"));
        QTest::keyClick(state, Qt::Key_X);
        QCOMPARE(state->toPlainText(), QStringLiteral("x 01 06"));
        QCOMPARE(m_w->text(box(Box::txtState)), std::optional<std::string>("x 01 06"));
        paintNow();
        QCOMPARE(state->toPlainText(), QStringLiteral("x 01 06"));
    }

    // After the operator edits the box, the window's text is compared with what the box
    // now holds: the same reply again puts its text back.
    void replyAfterTypingReplacesTheTypedText() {
        QVERIFY(showWithStateText(" 01 03"));
        auto* state = ctl<QPlainTextEdit>("txtState");
        QTest::keyClick(state, Qt::Key_X);
        QCOMPARE(m_w->text(box(Box::txtState)), std::optional<std::string>("x 01 03"));
        QVERIFY(m_w->setText(box(Box::txtState), " 01 03"));
        paintNow();
        QCOMPARE(state->toPlainText(), QStringLiteral(" 01 03"));
        QCOMPARE(m_w->text(box(Box::txtState)), std::optional<std::string>(" 01 03"));
    }

    // Texts that the box stores otherwise: the window reports what the box holds, and
    // that text set again changes nothing.
    void textStoredOtherwiseIsReportedAsHeld_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("held");
        QTest::newRow("CR LF") << QStringLiteral("01\r\n03") << QStringLiteral("01\n03");
        QTest::newRow("CR") << QStringLiteral("01\r03") << QStringLiteral("01\n03");
        QTest::newRow("no-break space") << QStringLiteral("01\u00a003") << QStringLiteral("01 03");
        QTest::newRow("paragraph separator")
            << QStringLiteral("01\u202903") << QStringLiteral("01\n03");
        QTest::newRow("LF") << QStringLiteral("01\n03") << QStringLiteral("01\n03");
    }
    void textStoredOtherwiseIsReportedAsHeld() {
        QFETCH(QString, given);
        QFETCH(QString, held);
        auto* state = ctl<QPlainTextEdit>("txtState");
        QVERIFY(m_w->setText(box(Box::txtState), given.toStdString()));
        paintNow();
        QCOMPARE(state->toPlainText(), held);
        QCOMPARE(m_w->text(box(Box::txtState)), std::optional<std::string>(held.toStdString()));
        int changes = 0;
        connect(state->document(), &QTextDocument::contentsChange, state, [&] { ++changes; });
        QVERIFY(m_w->setText(box(Box::txtState), held.toStdString()));
        paintNow();
        QCOMPARE(changes, 0);
    }

    void alignment_data() {
        QTest::addColumn<int>("horizontal");
        const int centre = Qt::AlignHCenter;
        const int left = Qt::AlignLeft;
        for (const char* n :
             {"txtStationID", "txtFunID", "txtStartID", "txtDataLength", "txtValue(0)",
              "txtsetValue(4)", "txtsetValue(5)", "lblErrCounter", "lblCounter"})
            QTest::newRow(n) << centre;
        for (const char* n :
             {"txtSetID(0)", "txtSetID(1)", "txtTimerSet", "txtCommand", "Label8(0)", "Label2(7)"})
            QTest::newRow(n) << left;
    }
    void alignment() {
        QFETCH(int, horizontal);
        QWidget* w = m_w->control(QString::fromLatin1(QTest::currentDataTag()));
        Qt::Alignment a;
        if (auto* e = qobject_cast<QLineEdit*>(w))
            a = e->alignment();
        else if (auto* l = qobject_cast<QLabel*>(w))
            a = l->alignment();
        else
            QFAIL("not a box or label");
        QCOMPARE(int(a & Qt::AlignHorizontal_Mask), horizontal);
    }

    void tooltips_data() {
        QTest::addColumn<QString>("tip");
        QTest::newRow("imgNotConnected") << kLampTip;
        QTest::newRow("ImgYellow") << kLampTip;
        QTest::newRow("imgConnected") << kLampTip;
        QTest::newRow("lblErrCounter") << QStringLiteral("误码率");
        QTest::newRow("lblCounter") << QStringLiteral("测试统计");
        QTest::newRow("txtStationID") << QString();
        QTest::newRow("cmdCom") << QString();
    }
    void tooltips() {
        QFETCH(QString, tip);
        QCOMPARE(m_w->control(QString::fromLatin1(QTest::currentDataTag()))->toolTip(), tip);
    }

    void boxesTakeLongTexts() {
        const QString longText(100000, QLatin1Char('7'));
        for (const char* n : {"txtStationID", "txtCommand", "txtValue(0)"}) {
            auto* e = ctl<QLineEdit>(n);
            QVERIFY(e);
            e->setText(longText);
            QCOMPARE(e->text().size(), longText.size());
        }
    }

    void stateBoxIsMultiLineWithScrollBar() {
        auto* state = ctl<QPlainTextEdit>("txtState");
        QVERIFY(state);
        QCOMPARE(state->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(state->tabChangesFocus());
        QVERIFY(m_w->setText(box(Box::txtState), " 01 03\n 02 06"));
        paintNow();
        QCOMPARE(state->blockCount(), 2);
        // A text whose first character ends a line, replaced by one line.
        QVERIFY(m_w->setText(box(Box::txtState), "\n 03 04"));
        paintNow();
        QCOMPARE(state->blockCount(), 2);
        QVERIFY(m_w->setText(box(Box::txtState), " 05"));
        paintNow();
        QCOMPARE(state->toPlainText(), QStringLiteral(" 05"));
        QCOMPARE(state->blockCount(), 1);
    }

    void lists_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("shown");
        QStringList ports;
        for (int p = 1; p <= 16; ++p)
            ports << QStringLiteral("COM%1").arg(p);
        QTest::newRow("Combo1") << ports << "COM4";
        QTest::newRow("Combo2") << QStringList{"4800", "9600", "14400", "19200"} << "19200";
    }
    void lists() {
        QFETCH(QStringList, entries);
        QFETCH(QString, shown);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const Combo combo = name == "Combo1" ? Combo::Combo1 : Combo::Combo2;
        auto* c = ctl<QComboBox>(name);
        QVERIFY(c);
        QVERIFY(c->isEditable());
        QCOMPARE(c->insertPolicy(), QComboBox::NoInsert);
        QCOMPARE(m_w->entryCount(combo), entries.size());
        for (int i = 0; i < entries.size(); ++i)
            QCOMPARE(QString::fromStdString(m_w->entryText(combo, i)), entries[i]);
        QCOMPARE(m_w->entryText(combo, entries.size()), std::string());
        // The list shows its text, but start-up has not selected anything yet.
        QCOMPARE(c->currentText(), shown);
        QCOMPARE(m_w->selectedEntry(combo), -1);

        m_w->selectEntry(combo, 2);
        QCOMPARE(m_w->selectedEntry(combo), 2);
        QCOMPARE(c->currentText(), entries[2]);
        m_w->selectEntry(combo, int(entries.size())); // out of range: ignored
        QCOMPARE(m_w->selectedEntry(combo), 2);
        m_w->selectEntry(combo, -1);
        QCOMPARE(m_w->selectedEntry(combo), -1);
    }

    void line() {
        auto* line = qobject_cast<LineWidget*>(m_w->control("Line1"));
        QVERIFY(line);
        QCOMPARE(line->line(), QLine(144, 16, 136, 32));
        // Both ends are painted in the window-text colour.
        QImage image(line->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        line->render(&image);
        const QColor ink = line->palette().color(QPalette::WindowText);
        QCOMPARE(image.pixelColor(8, 0), ink);
        QCOMPARE(image.pixelColor(0, 16), ink);
        QCOMPARE(image.pixelColor(0, 0), kGrey); // off the line: the frame's grey
    }

    void lampPictures_data() {
        QTest::addColumn<Lamp>("lamp");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("rim");
        QTest::addColumn<QColor>("highlight");
        QTest::addColumn<QColor>("corner");
        const QColor dialog(0xD4, 0xD0, 0xC8);
        QTest::newRow("imgNotConnected")
            << Lamp::imgNotConnected << QColor(0xFF0000) << QColor(Qt::black) << QColor(0xFFFFFF)
            << QColor(Qt::transparent);
        QTest::newRow("ImgYellow") << Lamp::ImgYellow << QColor(0xFAEE02) << QColor(0x1F1E00)
                                   << QColor(0xFEFDDF) << dialog;
        QTest::newRow("imgConnected") << Lamp::imgConnected << QColor(0x28FA02) << QColor(0x56A202)
                                      << QColor(0xFFFFFF) << dialog;
    }
    void lampPictures() {
        QFETCH(Lamp, lamp);
        QFETCH(QColor, fill);
        QFETCH(QColor, rim);
        QFETCH(QColor, highlight);
        QFETCH(QColor, corner);
        const QImage image = lampImage(lamp).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(16, 16));
        for (QPoint p : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
            QCOMPARE(image.pixelColor(p).rgba(), corner.rgba());
        QCOMPARE(image.pixelColor(10, 10), fill);      // lower right of the disc
        QCOMPARE(image.pixelColor(5, 5), highlight);   // towards the upper left
        QCOMPARE(image.pixelColor(2, 7), rim);         // left edge of the disc
        QCOMPARE(image.pixelColor(13, 8), rim);        // right edge
        QVERIFY(image.pixelColor(10, 5) != highlight); // the highlight stays small

        auto* picture = ctl<QLabel>(lampName(lamp));
        QVERIFY(picture);
        QVERIFY(picture->hasScaledContents());
        QCOMPARE(picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), image);
    }

    void redLampInFrontAtOpening() {
        QCOMPARE(m_w->frontLamp(), Lamp::imgNotConnected);
        QCOMPARE(lampStack(*m_w).constLast(), QStringLiteral("imgNotConnected"));
    }

    void showLamp_data() {
        QTest::addColumn<QList<Lamp>>("calls");
        using L = Lamp;
        QTest::newRow("yellow") << QList<L>{L::ImgYellow};
        QTest::newRow("green") << QList<L>{L::imgConnected};
        QTest::newRow("red again") << QList<L>{L::imgNotConnected};
        QTest::newRow("query then reply") << QList<L>{L::ImgYellow, L::imgConnected};
        QTest::newRow("reply, closed port, query")
            << QList<L>{L::imgConnected, L::imgNotConnected, L::ImgYellow};
        QTest::newRow("same twice") << QList<L>{L::ImgYellow, L::ImgYellow, L::imgConnected};
        QTest::newRow("round") << QList<L>{L::imgConnected, L::ImgYellow, L::imgNotConnected,
                                           L::imgConnected, L::ImgYellow};
    }
    void showLamp() {
        QFETCH(QList<Lamp>, calls);
        QStringList expected = lampStack(*m_w);
        QCOMPARE(expected.size(), 3);
        for (Lamp lamp : calls) {
            m_w->showLamp(lamp);
            QCOMPARE(m_w->frontLamp(), lamp);
            // Only the chosen lamp moves, to the front; the other two keep their order.
            // The yellow one moves when the repaint that it holds back is due.
            expected.move(expected.indexOf(lampName(lamp)), expected.size() - 1);
            QTRY_COMPARE_WITH_TIMEOUT(lampStack(*m_w), expected, 1000);
        }
    }

    // A reply within the hold finds the lamp it brings to the front already there: the
    // yellow one never moved, and neither lamp is painted again.
    void replyWithinTheHoldLeavesTheLampsAlone() {
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        PaintCount yellow(m_w->control("ImgYellow"));
        PaintCount green(m_w->control("imgConnected"));
        PaintCount counter(m_w->control("lblCounter"));
        m_w->showLamp(Lamp::imgConnected);
        QTRY_COMPARE(green.count, 1);
        green.count = 0;
        const QStringList before = lampStack(*m_w);
        m_w->showLamp(Lamp::ImgYellow);
        QCOMPARE(m_w->frontLamp(), Lamp::ImgYellow);
        m_w->setCaption(Label::lblCounter, "7");
        m_w->showLamp(Lamp::imgConnected);
        QTRY_COMPARE(counter.count, 1);
        QCOMPARE(lampStack(*m_w), before);
        QCOMPARE(yellow.count, 0);
        QCOMPARE(green.count, 0);
    }

    void textsRoundTrip_data() {
        QTest::addColumn<BoxId>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("txtStationID") << box(Box::txtStationID) << "txtStationID";
        QTest::newRow("txtFunID") << box(Box::txtFunID) << "txtFunID";
        QTest::newRow("txtStartID") << box(Box::txtStartID) << "txtStartID";
        QTest::newRow("txtDataLength") << box(Box::txtDataLength) << "txtDataLength";
        QTest::newRow("txtTimerSet") << box(Box::txtTimerSet) << "txtTimerSet";
        QTest::newRow("txtsetValue(4)") << box(Box::txtsetValue, 4) << "txtsetValue(4)";
        QTest::newRow("txtsetValue(5)") << box(Box::txtsetValue, 5) << "txtsetValue(5)";
        QTest::newRow("txtSetID(0)") << box(Box::txtSetID, 0) << "txtSetID(0)";
        QTest::newRow("txtSetID(1)") << box(Box::txtSetID, 1) << "txtSetID(1)";
        QTest::newRow("txtValue(0)") << box(Box::txtValue, 0) << "txtValue(0)";
        QTest::newRow("txtCommand") << box(Box::txtCommand) << "txtCommand";
        QTest::newRow("txtState") << box(Box::txtState) << "txtState";
    }
    void textsRoundTrip() {
        QFETCH(BoxId, id);
        QFETCH(QString, name);
        QWidget* w = m_w->control(name);
        QCOMPARE(QString::fromStdString(m_w->text(id).value_or("<none>")), shownText(w));
        const std::string typed = "02 03 06 设备 ×0.2";
        QVERIFY(m_w->setText(id, typed));
        QCOMPARE(m_w->text(id), std::optional<std::string>(typed));
        paintNow();
        QCOMPARE(shownText(w), QString::fromStdString(typed));
        QVERIFY(m_w->setText(id, ""));
        QCOMPARE(m_w->text(id), std::optional<std::string>(""));
    }

    void missingBoxesAreIgnored_data() {
        QTest::addColumn<BoxId>("id");
        QTest::newRow("txtValue(1)") << box(Box::txtValue, 1);
        QTest::newRow("txtsetValue(0)") << box(Box::txtsetValue, 0);
        QTest::newRow("txtsetValue(6)") << box(Box::txtsetValue, 6);
        QTest::newRow("txtSetID(2)") << box(Box::txtSetID, 2);
        QTest::newRow("txtSetID without index") << box(Box::txtSetID);
        QTest::newRow("txtStationID(0)") << box(Box::txtStationID, 0);
    }
    void missingBoxesAreIgnored() {
        QFETCH(BoxId, id);
        QMap<QString, QString> before;
        for (const QString& name : documentedNames())
            before.insert(name, shownText(m_w->control(name)));
        QCOMPARE(m_w->text(id), std::nullopt);
        QVERIFY(!m_w->setText(id, "99"));
        QVERIFY(!m_w->setTextColor(id, 0x0000FF));
        QMap<QString, QString> after;
        for (const QString& name : documentedNames())
            after.insert(name, shownText(m_w->control(name)));
        QCOMPARE(after, before);
    }

    void valueTextColour() {
        auto* value = ctl<QLineEdit>("txtValue(0)");
        QVERIFY(value);
        QVERIFY(m_w->setTextColor(box(Box::txtValue, 0), 0x0000FF));
        QCOMPARE(value->palette().color(QPalette::Text), QColor(0, 0, 0xFF));
        QVERIFY(m_w->setTextColor(box(Box::txtValue, 0), 0));
        QCOMPARE(value->palette().color(QPalette::Text), QColor(Qt::black));
        // Only that box changes colour.
        QCOMPARE(ctl<QLineEdit>("txtStationID")->palette().color(QPalette::Text),
                 QApplication::palette().color(QPalette::Text));
    }

    void counters() {
        QCOMPARE(m_w->caption(Label::lblCounter), std::string("0"));
        QCOMPARE(m_w->caption(Label::lblErrCounter), std::string("0"));
        m_w->setCaption(Label::lblCounter, "65536");
        m_w->setCaption(Label::lblErrCounter, "3");
        QCOMPARE(m_w->caption(Label::lblCounter), std::string("65536"));
        QCOMPARE(m_w->caption(Label::lblErrCounter), std::string("3"));
        QCOMPARE(ctl<QLabel>("lblCounter")->text(), QStringLiteral("65536"));
        QCOMPARE(ctl<QLabel>("lblErrCounter")->text(), QStringLiteral("3"));
    }

    // A caption is shown as written: what looks like markup is not interpreted.
    void captionsAreShownAsWritten() {
        QWidget* counter = m_w->control("lblCounter");
        m_w->setCaption(Label::lblCounter, "7");
        const QImage plain = counter->grab().toImage();
        m_w->setCaption(Label::lblCounter, "<span>7</span>");
        QVERIFY(counter->grab().toImage() != plain);
    }

    void timerAtOpening() {
        auto* timer = m_w->findChild<QTimer*>("Timer2");
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        QCOMPARE(timer->interval(), 0);
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QVERIFY(!m_w->timerEnabled());
        QCOMPARE(m_w->timerInterval(), 0);
        // Enabled without an interval it still must not tick (QTimer at 0 would spin).
        m_w->setTimerEnabled(true);
        QVERIFY(m_w->timerEnabled());
        QVERIFY(!timer->isActive());
    }

    void timerTicksOnlyWhenEnabledWithInterval() {
        auto* timer = m_w->findChild<QTimer*>("Timer2");
        QSignalSpy ticks(m_w.get(), &FrmMain::timer2Ticked);
        m_w->setTimerInterval(20);
        QCOMPARE(m_w->timerInterval(), 20);
        QVERIFY(!timer->isActive());
        m_w->setTimerEnabled(true);
        QVERIFY(timer->isActive());
        QVERIFY(ticks.wait(2000));
        m_w->setTimerEnabled(false);
        QVERIFY(!m_w->timerEnabled());
        QVERIFY(!timer->isActive());
        m_w->setTimerEnabled(true);
        m_w->setTimerInterval(0);
        QVERIFY(m_w->timerEnabled());
        QVERIFY(!timer->isActive());
        m_w->setTimerInterval(60001);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 60001);
    }

    void selectingFromCodeRunsNoHandler() {
        SignalSpies spies(m_w.get());
        for (Combo combo : {Combo::Combo1, Combo::Combo2}) {
            m_w->selectEntry(combo, 3);
            m_w->selectEntry(combo, 0);
            m_w->selectEntry(combo, -1);
        }
        QCOMPARE(spies.raised(), QStringList());
    }

    void operatorChoosesEntry_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("before"); // selected before the operator acts
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("selected"); // -1: no entry
        QTest::addColumn<QString>("text"); // what the box shows afterwards
        QTest::addColumn<QStringList>("raised");
        const QStringList chosen{"combo1Chosen"};
        const QStringList none;
        QTest::newRow("Combo1 from the popup")
            << "Combo1" << 5 << "activated" << 6 << "COM7" << chosen;
        QTest::newRow("Combo1 mouse in the drop-down")
            << "Combo1" << 5 << "click 6" << 6 << "COM7" << chosen;
        QTest::newRow("Combo1 arrow key") << "Combo1" << 3 << "down" << 4 << "COM5" << chosen;
        QTest::newRow("Combo1 up key") << "Combo1" << 5 << "up" << 4 << "COM5" << chosen;
        QTest::newRow("Combo1 wheel") << "Combo1" << 3 << "wheel" << 4 << "COM5" << chosen;
        // Typed text is only text, even where it equals an entry's.
        QTest::newRow("Combo1 typed COM12, Return")
            << "Combo1" << 3 << "type COM12, Return" << -1 << "COM12" << none;
        QTest::newRow("Combo1 typed COM12, leaving the box")
            << "Combo1" << 3 << "type COM12, leave" << -1 << "COM12" << none;
        QTest::newRow("Combo1 typed COM9 over COM9")
            << "Combo1" << 8 << "type COM9, Return" << -1 << "COM9" << none;
        QTest::newRow("Combo1 typed COM, not completed")
            << "Combo1" << 3 << "type COM, Return" << -1 << "COM" << none;
        QTest::newRow("Combo1 typed COM12, then the arrow key")
            << "Combo1" << 3 << "type COM12, down" << 0 << "COM1" << chosen;
        QTest::newRow("Combo1 emptied, Return")
            << "Combo1" << 3 << "type , Return" << -1 << "" << none;
        QTest::newRow("Combo2 arrow key") << "Combo2" << 0 << "down" << 1 << "9600" << none;
        QTest::newRow("Combo2 from the popup")
            << "Combo2" << 1 << "activated" << 2 << "14400" << none;
        QTest::newRow("Combo2 mouse in the drop-down")
            << "Combo2" << 1 << "click 2" << 2 << "14400" << none;
        QTest::newRow("Combo2 typed 9600, Return")
            << "Combo2" << 0 << "type 9600, Return" << -1 << "9600" << none;
        QTest::newRow("Combo2 typed 96, leaving the box")
            << "Combo2" << 0 << "type 96, leave" << -1 << "96" << none;
    }
    void operatorChoosesEntry() {
        QFETCH(QString, list);
        QFETCH(int, before);
        QFETCH(QString, how);
        QFETCH(int, selected);
        QFETCH(QString, text);
        QFETCH(QStringList, raised);
        auto* c = ctl<QComboBox>(list);
        QVERIFY(c);
        // Shown, so that focus can move and leaving the box is a real focus change.
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        m_w->selectEntry(list == "Combo1" ? Combo::Combo1 : Combo::Combo2, before);
        SignalSpies spies(m_w.get());
        if (how == "activated") {
            // What the popup's view does when the operator clicks an entry.
            c->setCurrentIndex(selected);
            emit c->activated(selected);
        } else if (how.startsWith("click ")) {
            QVERIFY(listOperator::clickInDropDown(c, how.mid(6).toInt()));
        } else if (how == "down" || how == "up") {
            QTest::keyClick(c, how == "down" ? Qt::Key_Down : Qt::Key_Up);
        } else if (how == "wheel") {
            listOperator::turnWheel(c, 1);
        } else {
            const QStringList steps = how.mid(5).split(", ");
            listOperator::type(c, steps[0]);
            if (steps[1] == "Return")
                QTest::keyClick(c->lineEdit(), Qt::Key_Return);
            else if (steps[1] == "down")
                QTest::keyClick(c, Qt::Key_Down);
            else
                ctl<QLineEdit>("txtStationID")->setFocus(Qt::TabFocusReason);
            if (steps[1] == "leave")
                QTRY_VERIFY(!c->hasFocus());
        }
        QCOMPARE(c->currentIndex(), selected);
        QCOMPARE(c->currentText(), text);
        QCOMPARE(spies.raised(), raised);
        QCOMPARE(m_w->selectedEntry(list == "Combo1" ? Combo::Combo1 : Combo::Combo2), selected);
    }

    void buttonClicks_data() {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("index"); // -1: the signal has no argument
        QTest::newRow("cmdCom") << "cmdComClicked" << -1;
        QTest::newRow("comDoOnce") << "comDoOnceClicked" << -1;
        QTest::newRow("cmdOneM") << "cmdOneMClicked" << -1;
        QTest::newRow("cmdStopOnce") << "cmdStopOnceClicked" << -1;
        QTest::newRow("Command1") << "command1Clicked" << -1;
        QTest::newRow("cmdREAD(4)") << "cmdREADClicked" << 4;
        QTest::newRow("cmdREAD(5)") << "cmdREADClicked" << 5;
        QTest::newRow("cmdSet(4)") << "cmdSetClicked" << 4;
        QTest::newRow("cmdSet(5)") << "cmdSetClicked" << 5;
        QTest::newRow("cmdReadAdd") << "cmdReadAddClicked" << -1;
        QTest::newRow("cmdChangeID") << "cmdChangeIDClicked" << -1;
    }
    void buttonClicks() {
        QFETCH(QString, signal);
        QFETCH(int, index);
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        auto* b = ctl<QPushButton>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(b);
        SignalSpies spies(m_w.get());
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(spies.raised(), QStringList{signal});
        if (index >= 0)
            QCOMPARE(spies.spies.at(signal)->at(0).value(0).toInt(), index);
        // The keyboard reaches it as well.
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Space);
        QCOMPARE(spies.raised(), (QStringList{signal, signal}));
    }

    void showMessage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("exclamation");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<int>("icon");
        QTest::newRow("untitled") << "请选择端口"
                                  << "" << false << kTitle << int(QMessageBox::NoIcon);
        QTest::newRow("titled") << "串口设置保存成功"
                                << "系统提示" << false << "系统提示" << int(QMessageBox::NoIcon);
        QTest::newRow("titled with exclamation")
            << "所选的串行端口已被其他设备所使用!"
            << "系统信息" << true << "系统信息" << int(QMessageBox::Warning);
        QTest::newRow("untitled with exclamation")
            << "打开串口出错"
            << "" << true << kTitle << int(QMessageBox::Warning);
    }
    void showMessage() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(bool, exclamation);
        QFETCH(QString, shownTitle);
        QFETCH(int, icon);
        ModalAnswerer answerer;
        m_w->showMessage(text.toStdString(), title.toStdString(),
                         exclamation ? MessageIcon::Exclamation : MessageIcon::None);
        // showMessage returned, so the box was modal, found and answered.
        QCOMPARE(answerer.texts(), QStringList{text});
        QCOMPARE(answerer.titles(), QStringList{shownTitle});
        const ModalAnswerer::Message& m = answerer.messages().at(0);
        QCOMPARE(int(m.icon), icon);
        QVERIFY(m.hadOk);
        QCOMPARE(m.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void messagesInARowAreEachAnswered() {
        ModalAnswerer answerer;
        QSignalSpy answered(&answerer, &ModalAnswerer::answered);
        QTimer::singleShot(0, m_w.get(), [this] {
            m_w->showMessage("你输入的设备地址格式有误!");
            m_w->showMessage("你输入的功能码格式有误!");
        });
        QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 2, 5000);
        QCOMPARE(answered.count(), 2);
        QCOMPARE(answerer.texts(),
                 (QStringList{"你输入的设备地址格式有误!", "你输入的功能码格式有误!"}));
    }

    void tabOrderRunsRowByRow() {
        const QStringList expected{
            "txtStationID", "txtFunID",       "txtStartID",  "txtDataLength",  "Combo1",
            "Combo2",       "cmdCom",         "txtValue(0)", "txtsetValue(4)", "cmdREAD(4)",
            "cmdSet(4)",    "txtsetValue(5)", "cmdREAD(5)",  "cmdSet(5)",      "txtSetID(0)",
            "txtSetID(1)",  "cmdChangeID",    "cmdReadAdd",  "txtTimerSet",    "comDoOnce",
            "cmdOneM",      "cmdStopOnce",    "Command1",    "txtCommand",     "txtState"};
        m_w->show();
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
        m_w->control(expected.first())->setFocus();
        auto named = [this] {
            for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
                if (m_w->control(w->objectName()) == w)
                    return w->objectName();
            return QString();
        };
        QStringList visited{named()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << named();
        }
        QCOMPARE(visited, expected);
    }

    void accessibleNames_data() {
        QTest::addColumn<QString>("accessible");
        QTest::newRow("txtStationID") << "设备地址";
        QTest::newRow("txtFunID") << "功 能 码";
        QTest::newRow("Combo1") << "串口号";
        QTest::newRow("Combo2") << "波特率";
        QTest::newRow("txtValue(0)") << "雨量";
        QTest::newRow("txtsetValue(4)") << "系数";
        QTest::newRow("txtsetValue(5)") << "清零";
        QTest::newRow("txtSetID(0)") << "将地址       改为";
        QTest::newRow("txtTimerSet") << "定时时长(ms)";
        QTest::newRow("txtCommand") << "发送命令:";
        QTest::newRow("txtState") << "接收命令:";
        QTest::newRow("cmdREAD(5)") << "读出";
        QTest::newRow("Command1") << "主动上传模式";
        QTest::newRow("Frame12") << "设备地址修改操作";
        QTest::newRow("lblCounter") << "0";
        QTest::newRow("Label2(7)") << "将地址       改为";
        QTest::newRow("imgConnected") << "数据采集通讯状态指示";
    }
    void accessibleNames() {
        QFETCH(QString, accessible);
        QWidget* w = m_w->control(QString::fromLatin1(QTest::currentDataTag()));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        if (qobject_cast<QLabel*>(w)) {
            QCOMPARE(a->text(QAccessible::Name), accessible);
        } else {
            // On Unix a combo box announces its value as its name and its label
            // through the buddy relation, so the property is what we set.
            QCOMPARE(w->accessibleName(), accessible);
        }
    }

    void labelsPointAtTheirBoxes_data() {
        QTest::addColumn<QString>("box");
        QTest::newRow("Label3") << "Combo1";
        QTest::newRow("Label5(2)") << "Combo2";
        QTest::newRow("Label8(4)") << "txtTimerSet";
        QTest::newRow("lblsetValue(0)") << "txtsetValue(5)";
        QTest::newRow("Label7") << "txtState";
    }
    void labelsPointAtTheirBoxes() {
        QFETCH(QString, box);
        auto* label = ctl<QLabel>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(label);
        QCOMPARE(label->buddy(), m_w->control(box));
    }

    void counterCaptionIsAnnounced() {
        m_w->setCaption(Label::lblErrCounter, "3");
        QAccessibleInterface* a =
            QAccessible::queryAccessibleInterface(m_w->control("lblErrCounter"));
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("3"));
    }
};

QTEST_MAIN(TstFrmMain)
#include "tst_frm_main.moc"
