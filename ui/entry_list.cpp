#include "ui/entry_list.h"

#include <QComboBox>
#include <QLineEdit>

void selectOnlyByChoosing(QComboBox* list) {
    QLineEdit* edit = list->lineEdit();
    Q_ASSERT_X(edit, "selectOnlyByChoosing", "the list must be editable");
    // Inline completion would write an entry's text over what the operator typed, and
    // Return would then select that entry through the completer.
    list->setCompleter(nullptr);
    // When editing finishes (Return, or focus leaving the box), QComboBox selects the
    // entry whose text equals the typed text and reports it as activated.
    QObject::disconnect(edit, &QLineEdit::editingFinished, list, nullptr);
    // Typing alone would leave the previous entry selected behind the new text.
    QObject::connect(edit, &QLineEdit::textEdited, list, [list, edit](const QString& text) {
        if (list->currentIndex() < 0)
            return;
        const int cursor = edit->cursorPosition();
        // Deselecting empties the box; the typed text goes back in where it was.
        list->setCurrentIndex(-1);
        edit->setText(text);
        edit->setCursorPosition(cursor);
    });
}
