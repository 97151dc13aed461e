// Fusion with the frame of a single-line box kept as a picture instead of drawn anew.
#pragma once

#include <QHash>
#include <QImage>
#include <QProxyStyle>

// Fusion strokes the rounded outline of a single-line box with antialiasing on every
// repaint; a poll that shows a new value repaints the whole value box, and that stroke
// cost more than the rest of the box. This style draws each distinct frame once, onto
// the box's own background colour, and copies it afterwards: the same drawing on the
// same pixels, so the copy is exact. Anything it cannot copy exactly is left to Fusion.
class PanelCacheStyle : public QProxyStyle {
    Q_OBJECT
public:
    PanelCacheStyle();

    // Whether the application runs the style this one draws like; only then may it
    // stand in for the application's style.
    static bool fitsApplicationStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

private:
    struct Key {
        QSize size;
        int state;
        int direction;
        qint64 palette;
        QRgb background;
        int lineWidth;
        int midLineWidth;
        int features;
        int format;
        qreal ratio;
        friend bool operator==(const Key&, const Key&) = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept;

    mutable QHash<Key, QImage> m_panels;
};
