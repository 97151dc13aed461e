// Draws the lamp pictures: a 14-pixel disc with a darker rim and a highlight.
#include "ui/lamps.h"

#include <QPainter>

namespace {
// The disc is centred on the picture; the rim is a ring around the fill, and
// the highlight sits towards the upper left, where the light seems to come from.
constexpr QRectF kDisc{1.0, 1.0, 14.0, 14.0};
constexpr QRectF kFill{3.0, 3.0, 10.0, 10.0};
constexpr QRectF kHighlight{4.0, 4.0, 4.0, 4.0};
} // namespace

LampColours lampColours(Lamp lamp) {
    // The yellow and green pictures were painted on the classic dialog grey,
    // which is why their corners are not transparent like the red one's.
    const QColor dialogGrey(0xD4, 0xD0, 0xC8);
    switch (lamp) {
    case Lamp::imgNotConnected:
        return {QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x00, 0x00), QColor(0xFF, 0xFF, 0xFF),
                QColor(Qt::transparent)};
    case Lamp::ImgYellow:
        return {QColor(0xFA, 0xEE, 0x02), QColor(0x1F, 0x1E, 0x00), QColor(0xFE, 0xFD, 0xDF),
                dialogGrey};
    case Lamp::imgConnected:
        return {QColor(0x28, 0xFA, 0x02), QColor(0x56, 0xA2, 0x02), QColor(0xFF, 0xFF, 0xFF),
                dialogGrey};
    }
    return {};
}

QImage lampImage(Lamp lamp) {
    const LampColours c = lampColours(lamp);
    QImage image(kLampPictureSize, kLampPictureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(c.corners);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.rim);
    p.drawEllipse(kDisc);
    p.setBrush(c.fill);
    p.drawEllipse(kFill);
    p.setBrush(c.highlight);
    p.drawEllipse(kHighlight);
    return image;
}
