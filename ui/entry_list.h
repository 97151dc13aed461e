// The two lists that also accept typing: what the operator types is only text, and an
// entry is selected only by choosing it from the list.
#pragma once

class QComboBox;

// Makes an editable list select no entry for typed text, even text equal to an entry's,
// and select (and report as activated) only an entry chosen with the mouse in the
// drop-down or with the arrow keys or the wheel on the closed box.
void selectOnlyByChoosing(QComboBox* list);
