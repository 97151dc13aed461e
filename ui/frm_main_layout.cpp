// The geometry, texts, fonts and colours of every control, and the builder that realises them.
#include "ui/frm_main_layout.h"

#include "ui/lamps.h"
#include "ui/panel_cache_style.h"
#include "ui/ui_texts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <limits>

using namespace uitexts;
using K = ControlKind;

namespace {
constexpr const char* kPortEntries[] = {"COM1",  "COM2",  "COM3",  "COM4",  "COM5",  "COM6",
                                        "COM7",  "COM8",  "COM9",  "COM10", "COM11", "COM12",
                                        "COM13", "COM14", "COM15", "COM16", nullptr};
constexpr const char* kBaudEntries[] = {"4800", "9600", "14400", "19200", nullptr};

constexpr FontChoice kValueFont{Face::SongTi, 36};
constexpr FontChoice kRainFont{Face::MsSansSerif, 18};
constexpr FontChoice kUnitFont{Face::ArialBlack, 18, QFont::Black};
constexpr FontChoice kQueryButtonFont{Face::SongTi, 14.25, QFont::Bold};

// Every control, containers before what they hold; the order is also the tab
// order. Positions of what a frame holds count from the frame's outer
// rectangle, caption band included, which is how QGroupBox places its children.
// One control a row reads as the table it is.
// clang-format off
constexpr ControlEntry kControls[] = {
    // name, container, kind, x, y, w, h, text, font, look, tip, entries, lamp
    {"Frame10", nullptr, K::Frame, 8, 8, 401, 49, kFrameModbus},
    {"Label8(0)", "Frame10", K::Label, 8, 24, 57, 17, kStation},
    {"txtStationID", "Frame10", K::TextBox, 56, 24, 33, 18, "2", {}, kCentred},
    {"Label8(3)", "Frame10", K::Label, 104, 24, 57, 17, kFunction},
    {"txtFunID", "Frame10", K::TextBox, 152, 24, 33, 18, "3", {}, kCentred},
    {"Label8(1)", "Frame10", K::Label, 192, 24, 57, 17, kStart},
    {"txtStartID", "Frame10", K::TextBox, 240, 24, 33, 18, "0", {}, kCentred},
    {"Label8(2)", "Frame10", K::Label, 288, 24, 49, 17, kLength},
    {"txtDataLength", "Frame10", K::TextBox, 336, 24, 33, 18, "1", {}, kCentred},

    {"Frame5", nullptr, K::Frame, 424, 8, 389, 52, kFrameSerial},
    {"Label3", "Frame5", K::Label, 8, 16, 41, 17, kPort},
    {"Combo1", "Frame5", K::List, 48, 16, 73, 20, "COM4", {}, kPlain, nullptr, kPortEntries},
    {"Label5(2)", "Frame5", K::Label, 136, 16, 41, 17, kBaud},
    {"Combo2", "Frame5", K::List, 176, 16, 73, 20, "19200", {}, kPlain, nullptr, kBaudEntries},
    {"cmdCom", "Frame5", K::Button, 280, 16, 73, 25, kSaveSettings},

    {"Frame2", nullptr, K::Frame, 8, 64, 409, 249, kFrameView},
    {"PictureShow", "Frame2", K::Panel, 24, 24, 377, 185},
    {"lblDanWei(1)", "PictureShow", K::Label, 0, 72, 97, 33, kRain, kRainFont, kBlackText | kTransparent},
    {"txtValue(0)", "PictureShow", K::TextBox, 80, 64, 153, 52, "0", kValueFont, kCentred},
    {"lblDanWei(8)", "PictureShow", K::Label, 248, 72, 105, 33, kUnit, kUnitFont, kRedText | kTransparent},

    {"Frame6", nullptr, K::Frame, 424, 64, 393, 41, kFrameStatus},
    {"Picture2", "Frame6", K::Panel, 8, 16, 60, 17},
    {"imgNotConnected", "Picture2", K::LampPicture, 24, 0, 15, 16, "", {}, kPlain, kLampTip, nullptr, Lamp::imgNotConnected},
    {"ImgYellow", "Picture2", K::LampPicture, 24, 0, 16, 16, "", {}, kPlain, kLampTip, nullptr, Lamp::ImgYellow},
    {"imgConnected", "Picture2", K::LampPicture, 24, 0, 16, 16, "", {}, kPlain, kLampTip, nullptr, Lamp::imgConnected},
    {"lblErrCounter", "Frame6", K::Label, 80, 16, 57, 17, "0", {}, kCentred, kErrCounterTip},
    {"Line1", "Frame6", K::Line, 144, 16, 136, 32},
    {"lblCounter", "Frame6", K::Label, 152, 16, 49, 17, "0", {}, kCentred, kCounterTip},

    {"Frame7", nullptr, K::Frame, 424, 112, 393, 89, kFrameParams},
    {"lblsetValue(4)", "Frame7", K::Label, 8, 16, 89, 17, kCoefficient},
    {"txtsetValue(4)", "Frame7", K::TextBox, 88, 16, 65, 18, "1000", {}, kCentred},
    {"cmdREAD(4)", "Frame7", K::Button, 176, 16, 81, 25, kRead},
    {"cmdSet(4)", "Frame7", K::Button, 280, 16, 81, 25, kSet},
    {"Label2(2)", "Frame7", K::Label, 8, 40, 161, 17, kCoefficientHint, {}, kRedText},
    // Row 5's label carries index 0; only the boxes' and buttons' indexes matter.
    {"lblsetValue(0)", "Frame7", K::Label, 8, 56, 89, 17, kClear},
    {"txtsetValue(5)", "Frame7", K::TextBox, 88, 56, 65, 18, "0", {}, kCentred},
    {"cmdREAD(5)", "Frame7", K::Button, 176, 56, 81, 25, kRead},
    {"cmdSet(5)", "Frame7", K::Button, 280, 56, 81, 25, kSet},

    {"Frame12", nullptr, K::Frame, 424, 216, 393, 97, kFrameAddress},
    // The boxes come after the label so that they lie on top of its blanks.
    {"Label2(7)", "Frame12", K::Label, 24, 32, 105, 17, kChangeAddress},
    {"txtSetID(0)", "Frame12", K::TextBox, 64, 32, 29, 18, "1"},
    {"txtSetID(1)", "Frame12", K::TextBox, 152, 32, 37, 18, "1"},
    {"Label2(13)", "Frame12", K::Label, 24, 64, 121, 17, kAddressHint, {}, kRedText},
    {"cmdChangeID", "Frame12", K::Button, 272, 16, 81, 33, kExecute},
    {"cmdReadAdd", "Frame12", K::Button, 272, 56, 81, 33, kReadAddress},

    {"Frame11", nullptr, K::Frame, 8, 320, 809, 81, kFrameQuery},
    {"Label8(4)", "Frame11", K::Label, 64, 32, 81, 17, kInterval},
    {"txtTimerSet", "Frame11", K::TextBox, 160, 32, 41, 18, "1000"},
    {"comDoOnce", "Frame11", K::Button, 216, 24, 112, 40, kOnce, kQueryButtonFont},
    {"cmdOneM", "Frame11", K::Button, 352, 24, 128, 40, kCycle, kQueryButtonFont},
    {"cmdStopOnce", "Frame11", K::Button, 496, 24, 120, 40, kStop, kQueryButtonFont},
    {"Command1", "Frame11", K::Button, 632, 24, 160, 40, kUpload, kQueryButtonFont},

    {"Frame1", nullptr, K::Frame, 8, 408, 809, 89, kFrameHex},
    {"Label1", "Frame1", K::Label, 8, 16, 57, 17, kSent},
    {"txtCommand", "Frame1", K::TextBox, 64, 16, 305, 21},
    {"Label7", "Frame1", K::Label, 8, 40, 57, 17, kReceived},
    {"txtState", "Frame1", K::MultiLineBox, 64, 40, 729, 41},
};
// clang-format on

QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

void setRole(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

QWidget* makeWidget(const ControlEntry& c, QWidget* parent) {
    const QString text = qs(c.text);
    switch (c.kind) {
    case K::Frame:
        return new CaptionFrame(text, parent);
    case K::Panel: {
        auto* panel = new QFrame(parent);
        panel->setFrameShape(QFrame::NoFrame);
        return panel;
    }
    case K::Label: {
        auto* label = new QLabel(text, parent);
        // A caption is shown as written, "<" and all; nor is each new count scanned
        // for markup.
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case K::TextBox: {
        auto* box = new QLineEdit(text, parent);
        // The default limit of 32767 would cut a long paste short.
        box->setMaxLength(std::numeric_limits<int>::max());
        return box;
    }
    case K::MultiLineBox: {
        auto* box = new QPlainTextEdit(text, parent);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Tab leaves the box, so the keyboard can get past it.
        box->setTabChangesFocus(true);
        return box;
    }
    case K::List: {
        auto* list = new QComboBox(parent);
        list->setEditable(true);
        list->setInsertPolicy(QComboBox::NoInsert);
        for (const char* const* e = c.entries; e && *e; ++e)
            list->addItem(qs(*e));
        // The list opens showing its text with no entry selected; start-up
        // selects the saved one.
        list->setCurrentIndex(-1);
        list->setEditText(text);
        return list;
    }
    case K::Button:
        return new QPushButton(text, parent);
    case K::LampPicture: {
        auto* lamp = new QLabel(parent);
        lamp->setPixmap(lampPixmap(c.lamp));
        lamp->setScaledContents(true);
        return lamp;
    }
    case K::Line:
        return new LineWidget(QPoint(c.x, c.y), QPoint(c.w, c.h), parent);
    }
    return nullptr;
}

void applyLook(const ControlEntry& c, QWidget* w) {
    if (c.kind != K::Line) {
        w->setGeometry(c.x, c.y, c.w, c.h);
        // The table places every control and no layout ever resizes one. Fixed at its
        // size, a label whose text changes no longer posts its parent a layout request,
        // one more wake-up of the event loop on every poll.
        w->setFixedSize(c.w, c.h);
    }
    if (c.font.face != Face::Default || c.font.points > 0)
        w->setFont(fontFor(c.font));
    // Every control paints its own #E0E0E0, the same flat grey as the frame behind it:
    // an opaque widget spares the frame a repaint whenever the widget changes. The
    // labels that the layout calls transparent lie over a neighbour and keep it visible.
    if (c.kind != K::Line) {
        w->setAutoFillBackground(true);
        // Buttons and lists would fill with their face colour, boxes with white: the
        // corners around their rounded shapes must show the frame's grey.
        w->setBackgroundRole(QPalette::Window);
    }
    if (c.look & kTransparent)
        w->setAutoFillBackground(false);
    if (c.look & kRedText)
        setRole(w, QPalette::WindowText, kRed);
    if (c.look & kBlackText)
        setRole(w, QPalette::WindowText, Qt::black);
    if (c.look & kCentred) {
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setAlignment(Qt::AlignCenter);
        else if (auto* box = qobject_cast<QLineEdit*>(w))
            box->setAlignment(Qt::AlignCenter);
    }
    if (c.tip)
        w->setToolTip(qs(c.tip));
}

bool isBox(ControlKind kind) {
    return kind == K::TextBox || kind == K::MultiLineBox || kind == K::List;
}
} // namespace

QStringList familiesFor(Face face) {
    // Each list starts with the face the window was designed with and falls
    // back to what Windows and Debian (fonts-noto-cjk, fonts-liberation2, DejaVu)
    // have. The mono CJK face comes first on Debian because, like SimSun, it gives
    // Latin letters and blanks half the width of a Chinese character: labels such as
    // "将地址       改为" leave their gaps for the boxes only with those metrics.
    // Liberation Sans keeps Arial's widths, so "×0.2mm" fits its label.
    switch (face) {
    case Face::Default:
    case Face::SongTi:
        return {qs("宋体"),          "SimSun",          "NSimSun", "Noto Sans Mono CJK SC",
                "Noto Serif CJK SC", "Noto Sans CJK SC"};
    case Face::ArialBlack:
        return {"Arial Black", "Liberation Sans", "DejaVu Sans"};
    case Face::MsSansSerif:
        return {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"};
    }
    return {};
}

QFont fontFor(const FontChoice& wanted) {
    QFont font;
    font.setFamilies(familiesFor(wanted.face));
    font.setPointSizeF(wanted.points > 0 ? wanted.points : windowDefaultFont().pointSizeF());
    font.setWeight(static_cast<QFont::Weight>(wanted.weight));
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QFont windowDefaultFont() {
    QFont font;
    font.setFamilies(familiesFor(Face::SongTi));
    font.setPointSizeF(9);
    // The window shows Chinese, digits and Latin letters, none of which needs shaping;
    // HarfBuzz would shape every box and label text at each change all the same, the
    // largest share of laying out a poll's texts. Scripts that need it are still shaped.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QHash<QString, QWidget*> buildControls(QWidget* window) {
    QHash<QString, QWidget*> controls;
    // A box is announced by the text of the label before it in its container.
    QHash<QString, QLabel*> lastLabel;
    QList<QWidget*> tabOrder;
    for (const ControlEntry& c : kControls) {
        const QString container = c.container ? qs(c.container) : QString();
        QWidget* parent = c.container ? controls.value(container) : window;
        Q_ASSERT_X(parent, c.name, "container must come before what it holds");
        QWidget* w = makeWidget(c, parent);
        const QString name = qs(c.name);
        w->setObjectName(name);
        applyLook(c, w);

        QString accessible = qs(c.text);
        if (c.kind == K::LampPicture)
            accessible = qs(c.tip);
        if (auto* label = qobject_cast<QLabel*>(w); label && c.kind == K::Label)
            lastLabel.insert(container, label);
        if (isBox(c.kind)) {
            if (QLabel* label = lastLabel.value(container)) {
                accessible = label->text();
                label->setBuddy(w);
            }
        }
        // A label is left to announce its own text, which changes at run time.
        if (c.kind != K::Label)
            w->setAccessibleName(accessible);

        if (w->focusPolicy() & Qt::TabFocus)
            tabOrder.append(w);
        controls.insert(name, w);
    }
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // Made after the controls, so that the window deletes it after them.
    if (PanelCacheStyle::fitsApplicationStyle()) {
        auto* style = new PanelCacheStyle;
        style->setParent(window);
        for (const ControlEntry& c : kControls)
            if (c.kind == K::TextBox)
                controls.value(qs(c.name))->setStyle(style);
    }
    return controls;
}

LineWidget::LineWidget(QPoint from, QPoint to, QWidget* parent) : QWidget(parent) {
    // The bounding box holds both end points, whichever way the line leans.
    const QRect box(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                    QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
    setGeometry(box);
    m_line = QLine(from - box.topLeft(), to - box.topLeft());
}

void LineWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawLine(m_line);
}

namespace {
// The classic etched edge: button shadow and highlight.
const QColor kShadow{0x80, 0x80, 0x80};
const QColor kHighlight{0xFF, 0xFF, 0xFF};
// The caption starts this far in from the frame's left edge, with one blank column on
// either side of it where the outline stops.
constexpr int kCaptionLeft = 7;
constexpr int kCaptionGap = 1;
} // namespace

CaptionFrame::CaptionFrame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
    // Every pixel is painted here, so nothing behind the frame needs repainting with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int CaptionFrame::outlineTop() const {
    return fontMetrics().height() / 2;
}

QRect CaptionFrame::captionRect() const {
    const QFontMetrics fm = fontMetrics();
    const int width = fm.horizontalAdvance(title());
    return QRect(kCaptionLeft - kCaptionGap, 0, width + 2 * kCaptionGap, fm.height());
}

void CaptionFrame::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setClipRegion(event->region());
    p.fillRect(rect(), palette().color(QPalette::Window));

    // An etched outline: a shadow line with a highlight line just inside it on the top
    // and left, and just outside it on the bottom and right.
    const int top = outlineTop();
    const int right = width() - 1;
    const int bottom = height() - 1;
    const QRect gap = captionRect();
    auto topEdge = [&](int y, int from, int to) {
        if (from < gap.left())
            p.drawLine(from, y, std::min(to, gap.left() - 1), y);
        if (to > gap.right())
            p.drawLine(std::max(from, gap.right() + 1), y, to, y);
    };
    p.setPen(kShadow);
    topEdge(top, 0, right - 1);
    p.drawLine(0, top, 0, bottom - 1);
    p.drawLine(0, bottom - 1, right - 1, bottom - 1);
    p.drawLine(right - 1, top, right - 1, bottom - 1);
    p.setPen(kHighlight);
    topEdge(top + 1, 1, right - 2);
    p.drawLine(1, top + 1, 1, bottom - 2);
    p.drawLine(0, bottom, right, bottom);
    p.drawLine(right, top, right, bottom);

    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(gap.adjusted(kCaptionGap, 0, -kCaptionGap, 0), Qt::AlignLeft | Qt::AlignTop,
               title());
}
