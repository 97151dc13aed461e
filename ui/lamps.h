// The three status lamp pictures, drawn at run time instead of shipped as bitmaps.
#pragma once

#include "core/window/main_view.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

struct LampColours {
    QColor fill;
    QColor rim;
    QColor highlight;
    QColor corners; // transparent for the red lamp
};

LampColours lampColours(Lamp lamp);

// The 16 x 16 picture; the label that shows it stretches it to its own size.
QImage lampImage(Lamp lamp);
inline QPixmap lampPixmap(Lamp lamp) {
    return QPixmap::fromImage(lampImage(lamp));
}

inline constexpr int kLampPictureSize = 16;
