// Text for an 80-column terminal: how wide a line shows (a CJK character takes two
// columns) and paragraphs wrapped to fit.
#pragma once

#include <QString>

// Columns the text takes on a terminal.
int displayWidth(const QString& text);

// text broken into lines of at most width columns: between words, and between any two wide
// characters, which Chinese writes without spaces. The first line starts with firstIndent,
// the others with indent (both counted in the width). Ends with a line feed.
QString wrapText(const QString& text, int width, const QString& firstIndent = {},
                 const QString& indent = {});
