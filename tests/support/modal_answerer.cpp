// Finds the active modal message box by polling, records it and presses OK.
#include "tests/support/modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>

namespace {
// Short enough that a test hardly notices, long enough not to spin.
constexpr int kPollMs = 10;
} // namespace

ModalAnswerer::ModalAnswerer(QObject* parent) : QObject(parent) {
    // The timer keeps firing inside QMessageBox::exec's own event loop, which
    // is where the box has to be answered.
    connect(&m_poll, &QTimer::timeout, this, &ModalAnswerer::answerActiveBox);
    m_poll.start(kPollMs);
}

QStringList ModalAnswerer::texts() const {
    QStringList result;
    for (const Message& m : m_messages)
        result << m.text;
    return result;
}

QStringList ModalAnswerer::titles() const {
    QStringList result;
    for (const Message& m : m_messages)
        result << m.title;
    return result;
}

void ModalAnswerer::answerActiveBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Message m;
    m.text = box->text();
    m.title = box->windowTitle();
    m.icon = box->icon();
    for (QAbstractButton* b : box->buttons())
        m.buttons << box->standardButton(b);
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    m.hadOk = ok != nullptr;
    if (ok)
        m.okText = ok->text();
    for (QWidget* w : QApplication::topLevelWidgets())
        m.openBoxes += qobject_cast<QMessageBox*>(w) && w->isVisible() ? 1 : 0;
    m_messages << m;
    // A box without OK is still closed, or the test would hang in its exec().
    if (ok)
        ok->click();
    else
        box->done(0);
    emit answered();
}
