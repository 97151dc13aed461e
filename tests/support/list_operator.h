// Test helper: works a drop-down list as the operator does, with key, wheel and mouse
// events only, so that whatever the list does with them is what the test sees.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

namespace listOperator {

// Selects the box's whole text and types over it, key by key.
inline void type(QComboBox* list, const QString& text) {
    QLineEdit* edit = list->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

// One notch of the wheel over the closed box; a positive step moves to a later entry.
inline void turnWheel(QComboBox* list, int steps) {
    const QPointF at = QRectF(list->rect()).center();
    // A wheel turned towards the operator (negative delta) moves down the list.
    QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list, &wheel);
}

// Opens the drop-down and clicks the entry at position; false when the drop-down did not
// show or the entry is not in it.
[[nodiscard]] inline bool clickInDropDown(QComboBox* list, int position) {
    list->showPopup();
    QAbstractItemView* view = list->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 2000))
        return false;
    // An entry below the drop-down's visible rows is scrolled to, as the operator would.
    const QModelIndex index = view->model()->index(position, list->modelColumn());
    view->scrollTo(index);
    const QRect entry = view->visualRect(index);
    if (!entry.isValid())
        return false;
    QTest::mouseMove(view->viewport(), entry.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, entry.center());
    return QTest::qWaitFor([view] { return !view->isVisible(); }, 2000);
}

} // namespace listOperator
