// The main window frmMain: MainView over the controls that the layout table builds.
#include "ui/frm_main.h"

#include "ui/entry_list.h"
#include "ui/frm_main_layout.h"
#include "ui/ui_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <utility>

namespace {
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

constexpr std::array kLampOrder{Lamp::imgNotConnected, Lamp::ImgYellow, Lamp::imgConnected};

// How long the repaint after a request waits for its reply. A picture that lasts less
// than this is never seen: even a 240 Hz display shows a frame for 4 ms.
constexpr int kRepaintHoldMs = 2;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// What setPlainText shows, for less: setPlainText throws the document away and builds a
// new one with its layout; one edit that replaces everything only lays out the changed
// block again.
void replacePlainText(QPlainTextEdit* box, const QString& value) {
    QTextDocument* document = box->document();
    // Switching undo off drops its history, as setPlainText does: a reply cannot be
    // undone into the operator's typing.
    document->setUndoRedoEnabled(false);
    const int oldEnd = document->characterCount() - 1;
    QTextCursor edit(document);
    // Inside an edit block the cursor skips working out its x position, which would
    // shape the old text once more just to throw it away; setPosition, unlike
    // movePosition, never lays out the block it moves in.
    edit.beginEditBlock();
    if (oldEnd > 0) {
        // Only the old text's first character stays while the new text goes in behind
        // it, then goes too: the box's own cursor at the start stays there, where an
        // insertion at the start would push it to the end and cost a second pass over the
        // view to bring it back; and a flood's long blocks are never held twice at once.
        edit.setPosition(1);
        edit.setPosition(oldEnd, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
        edit.insertText(value);
        edit.setPosition(0);
        edit.setPosition(1, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    } else {
        edit.insertText(value);
    }
    edit.endEditBlock();
    document->setUndoRedoEnabled(true);
    // setPlainText leaves the cursor, and so the view, at the start.
    if (box->textCursor().position() != 0)
        box->setTextCursor(QTextCursor(document));
}

} // namespace

// Q_INIT_RESOURCE has to be used outside any namespace.
static void initResources() {
    Q_INIT_RESOURCE(ui_resources);
}

FrmMain::FrmMain(QWidget* parent) : QWidget(parent, kWindowFlags) {
    // The resources live in a static library, whose registration the linker
    // would otherwise drop.
    initResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromUtf8(uitexts::kAppTitle));
    setWindowIcon(QIcon(QStringLiteral(":/ui/icon.png")));
    setFont(windowDefaultFont());
    QPalette p = palette();
    p.setColor(QPalette::Window, kBackground);
    setPalette(p);
    setAutoFillBackground(true);
    resize(kClientSize);

    m_controls = buildControls(this);
    for (Label which : {Label::lblCounter, Label::lblErrCounter})
        m_labels.at(std::size_t(which)) =
            qobject_cast<QLabel*>(m_controls.value(QLatin1String(controlName(which))));
    for (Lamp lamp : kLampOrder)
        m_lamps.at(std::size_t(lamp)) = m_controls.value(QLatin1String(controlName(lamp)));

    m_timer2.setObjectName(QStringLiteral("Timer2"));
    m_timer2.setTimerType(Qt::PreciseTimer);
    m_timer2.setInterval(0);

    m_repaintHold.setSingleShot(true);
    m_repaintHold.setTimerType(Qt::PreciseTimer);
    m_repaintHold.setInterval(kRepaintHoldMs);
    connect(&m_repaintHold, &QTimer::timeout, this, &FrmMain::releaseRepaint);

    connectControls();
    // The lamps are built in table order, which leaves green in front; the
    // window opens with red.
    showLamp(Lamp::imgNotConnected);
    centreOnScreen();
}

void FrmMain::connectControls() {
    auto button = [this](const QString& name) {
        auto* b = qobject_cast<QAbstractButton*>(m_controls.value(name));
        Q_ASSERT_X(b, qPrintable(name), "no such button");
        return b;
    };
    struct Plain {
        const char* name;
        void (FrmMain::*signal)();
    };
    static constexpr Plain kPlain[] = {
        {"cmdCom", &FrmMain::cmdComClicked},
        {"comDoOnce", &FrmMain::comDoOnceClicked},
        {"cmdOneM", &FrmMain::cmdOneMClicked},
        {"cmdStopOnce", &FrmMain::cmdStopOnceClicked},
        {"Command1", &FrmMain::command1Clicked},
        {"cmdReadAdd", &FrmMain::cmdReadAddClicked},
        {"cmdChangeID", &FrmMain::cmdChangeIDClicked},
    };
    for (const Plain& c : kPlain)
        connect(button(QString::fromLatin1(c.name)), &QAbstractButton::clicked, this, c.signal);

    struct Indexed {
        const char* name;
        void (FrmMain::*signal)(int);
    };
    static constexpr Indexed kIndexed[] = {
        {"cmdREAD", &FrmMain::cmdREADClicked},
        {"cmdSet", &FrmMain::cmdSetClicked},
    };
    for (const Indexed& c : kIndexed) {
        for (int i : {4, 5}) {
            const QString name = QStringLiteral("%1(%2)").arg(QLatin1String(c.name)).arg(i);
            connect(button(name), &QAbstractButton::clicked, this,
                    [this, signal = c.signal, i] { (this->*signal)(i); });
        }
    }

    for (Combo combo : {Combo::Combo1, Combo::Combo2})
        selectOnlyByChoosing(list(combo));
    // activated, not currentIndexChanged: only an entry the operator chooses
    // runs the handler, never a selection made from code.
    connect(list(Combo::Combo1), &QComboBox::activated, this, &FrmMain::combo1Chosen);
    connect(&m_timer2, &QTimer::timeout, this, &FrmMain::timer2Ticked);

    for (QWidget* w : std::as_const(m_controls)) {
        if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
            multi->installEventFilter(this);
            multi->viewport()->installEventFilter(this);
        }
    }
}

void FrmMain::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect r = geometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
}

QWidget* FrmMain::control(const QString& name) const {
    return m_controls.value(name);
}

Lamp FrmMain::frontLamp() const {
    return m_heldLamp ? *m_heldLamp : stackedLamp();
}

Lamp FrmMain::stackedLamp() const {
    // raise() moves a widget to the end of its parent's children: the last
    // lamp there is the one in front.
    const QObjectList& stack = m_lamps.front()->parent()->children();
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        const auto lamp = std::find(m_lamps.cbegin(), m_lamps.cend(), *it);
        if (lamp != m_lamps.cend())
            return Lamp(lamp - m_lamps.cbegin());
    }
    return Lamp::imgNotConnected;
}

QWidget* FrmMain::boxWidget(BoxId box) const {
    QString name = QLatin1String(controlName(box.name));
    if (box.index != BoxId::kNoIndex)
        name += QStringLiteral("(%1)").arg(box.index);
    QWidget* w = m_controls.value(name);
    if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QPlainTextEdit*>(w))
        return nullptr;
    return w;
}

std::optional<std::string> FrmMain::text(BoxId box) const {
    QWidget* w = boxWidget(box);
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->text().toStdString();
    if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
        const auto pending = m_pendingTexts.find(multi);
        if (pending != m_pendingTexts.end())
            return pending->second.toStdString();
        return multi->toPlainText().toStdString();
    }
    return std::nullopt;
}

bool FrmMain::setText(BoxId box, const std::string& text) {
    QWidget* w = boxWidget(box);
    // Writing the text a box already shows changes nothing the operator could see;
    // skipping it spares a repaint on every poll.
    const QString value = qs(text);
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        if (line->text() != value) {
            line->setText(value);
            // Show the start of a long text, as the box does when it opens.
            line->setCursorPosition(0);
        }
        return true;
    }
    if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
        setMultiLineText(multi, value);
        return true;
    }
    return false;
}

void FrmMain::setMultiLineText(QPlainTextEdit* box, const QString& value) {
    // Each request empties the received-text box and each reply fills it, and laying out
    // a document is the dearest step of a poll. Only what is there when the window paints
    // can be seen: the text goes into the document then, once, and a reply that repeats
    // the last one changes nothing at all. text() answers with the newest text meanwhile.
    if (box->toPlainText() == value)
        m_pendingTexts.erase(box);
    else
        m_pendingTexts[box] = value;
    if (m_pendingTexts.empty() || m_pendingPosted)
        return;
    // Posted here, not left to the repaint the new text asks for: a hidden or minimised
    // window gets no repaint, and its boxes must still take their texts.
    m_pendingPosted = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void FrmMain::applyPendingTexts() {
    m_pendingPosted = false;
    // Taken out first: replacing a text emits signals whose slots may set another.
    const auto pending = std::exchange(m_pendingTexts, {});
    for (const auto& [box, value] : pending)
        replacePlainText(box, value);
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The operator edits the text the box is about to show, never the one it replaces.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::FocusIn:
        applyPendingTexts();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool FrmMain::setTextColor(BoxId box, std::uint32_t rgb) {
    QWidget* w = boxWidget(box);
    if (!w)
        return false;
    const QColor colour = QColor::fromRgb(rgb & 0xFFFFFFu);
    QPalette p = w->palette();
    // A palette equal to the box's own changes nothing, repaint included: every data reply
    // asks for the same black.
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
    return true;
}

QLabel* FrmMain::label(Label which) const {
    return m_labels.at(std::size_t(which));
}

std::string FrmMain::caption(Label which) const {
    return label(which)->text().toStdString();
}

void FrmMain::setCaption(Label which, const std::string& text) {
    // QLabel leaves a text it already shows alone, repaint included.
    label(which)->setText(qs(text));
}

void FrmMain::showLamp(Lamp lamp) {
    // The yellow lamp means a request went out. A gauge that answers within the hold
    // gets the request's and the reply's changes painted together, once instead of
    // twice per poll; a slower one sees the request painted when the hold ends. Nothing
    // is painted during the hold, so the yellow lamp moves to the front only at its end:
    // a reply in time finds the green one still there, and the lamps need no repaint.
    if (lamp == Lamp::ImgYellow) {
        m_heldLamp = lamp;
        holdRepaint();
        return;
    }
    m_heldLamp.reset();
    raiseLamp(lamp);
    releaseRepaint();
}

void FrmMain::raiseLamp(Lamp lamp) {
    if (stackedLamp() != lamp)
        m_lamps.at(std::size_t(lamp))->raise();
}

void FrmMain::holdRepaint() {
    if (!m_repaintHold.isActive())
        m_repaintHold.start();
}

void FrmMain::releaseRepaint() {
    m_repaintHold.stop();
    if (m_heldLamp)
        raiseLamp(*std::exchange(m_heldLamp, std::nullopt));
    if (m_repaintHeld) {
        m_repaintHeld = false;
        // Queued, so that what the running handler still changes is painted with it.
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
}

bool FrmMain::event(QEvent* event) {
    // Qt asks the window to repaint through one UpdateRequest at a time; kept back, it
    // is sent again when the hold ends, and every change made meanwhile is painted then.
    if (event->type() == QEvent::UpdateRequest) {
        if (m_repaintHold.isActive()) {
            m_repaintHeld = true;
            return true;
        }
        applyPendingTexts();
    }
    return QWidget::event(event);
}

void FrmMain::showMessage(const std::string& text, const std::string& title, MessageIcon icon) {
    QMessageBox box(this);
    box.setWindowTitle(title.empty() ? QString::fromUtf8(uitexts::kAppTitle) : qs(title));
    box.setText(qs(text));
    box.setIcon(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    // Fonts do not pass on to other windows; the box needs its own to show Chinese.
    box.setFont(font());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

QComboBox* FrmMain::list(Combo combo) const {
    return qobject_cast<QComboBox*>(m_controls.value(QLatin1String(controlName(combo))));
}

int FrmMain::selectedEntry(Combo combo) const {
    return list(combo)->currentIndex();
}

void FrmMain::selectEntry(Combo combo, int position) {
    QComboBox* l = list(combo);
    if (position < -1 || position >= l->count())
        return;
    l->setCurrentIndex(position);
}

int FrmMain::entryCount(Combo combo) const {
    return list(combo)->count();
}

std::string FrmMain::entryText(Combo combo, int position) const {
    return list(combo)->itemText(position).toStdString();
}

void FrmMain::setTimerInterval(int milliseconds) {
    m_timer2.setInterval(milliseconds);
    applyTimer();
}

void FrmMain::setTimerEnabled(bool enabled) {
    m_timer2Enabled = enabled;
    applyTimer();
}

bool FrmMain::timerEnabled() const {
    return m_timer2Enabled;
}

int FrmMain::timerInterval() const {
    return m_timer2.interval();
}

void FrmMain::applyTimer() {
    // A running timer is left alone, so that enabling it again does not
    // restart its countdown; a new interval restarts it through setInterval.
    const bool shouldTick = m_timer2Enabled && m_timer2.interval() > 0;
    if (shouldTick && !m_timer2.isActive())
        m_timer2.start();
    else if (!shouldTick)
        m_timer2.stop();
}
