// The window's layout as one table, and the function that builds every control from it.
#pragma once

#include "core/window/main_view.h"

#include <QFont>
#include <QGroupBox>
#include <QHash>
#include <QLine>
#include <QString>
#include <QWidget>

enum class ControlKind {
    Frame,        // captioned frame (CaptionFrame)
    Panel,        // borderless panel
    Label,        // QLabel
    TextBox,      // single-line box
    MultiLineBox, // several lines with a vertical scroll bar
    List,         // drop-down list that also accepts typing
    Button,       // push button
    LampPicture,  // one of the three stacked lamps
    Line,         // straight line
};

enum class Face { Default, SongTi, ArialBlack, MsSansSerif };

struct FontChoice {
    Face face = Face::Default;
    double points = 0;
    int weight = QFont::Normal;
};

// Looks that deviate from the window's defaults.
enum Look : unsigned {
    kPlain = 0,
    kCentred = 1u << 0,
    kRedText = 1u << 1,
    kBlackText = 1u << 2,
    kTransparent = 1u << 3,
};

struct ControlEntry {
    const char* name;      // the documented name, also the objectName
    const char* container; // nullptr: the window's client area
    ControlKind kind;
    // Top-left corner and size inside the container; for a Line the two end
    // points (x1, y1) and (x2, y2) instead.
    int x, y, w, h;
    const char* text = "";
    FontChoice font = {};
    unsigned look = kPlain;
    const char* tip = nullptr;
    const char* const* entries = nullptr; // List: nullptr-terminated
    Lamp lamp = Lamp::imgNotConnected;    // LampPicture only
};

inline constexpr QSize kClientSize{816, 504};
inline const QColor kBackground{0xE0, 0xE0, 0xE0};
inline const QColor kRed{0xFF, 0x00, 0x00};

QStringList familiesFor(Face face);
QFont fontFor(const FontChoice& wanted);
QFont windowDefaultFont();

// Builds every control of the table onto the window; returns them by name.
QHash<QString, QWidget*> buildControls(QWidget* window);

// A straight line between two points of its container, in window-text colour.
class LineWidget : public QWidget {
    Q_OBJECT
public:
    LineWidget(QPoint from, QPoint to, QWidget* parent);
    // In the container's coordinates.
    QLine line() const { return m_line.translated(pos()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLine m_line; // in the widget's own coordinates
};

// A captioned frame drawn the classic way whatever the platform's style: flat
// background, an etched outline whose top edge runs through the middle of the caption
// band, broken only where the caption text sits at the left. Fusion and the other
// styles shade the interior and draw the outline below the caption, across the rows
// that the layout places at y = 16.
class CaptionFrame : public QGroupBox {
    Q_OBJECT
public:
    CaptionFrame(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The row of the outline's top edge; the caption is centred on it.
    int outlineTop() const;
    // Where the caption text lies, gap included: the outline is broken there.
    QRect captionRect() const;
};
