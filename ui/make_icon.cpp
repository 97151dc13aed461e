// Paints the window icon (a rain gauge with a falling drop) and writes it as a
// 32 x 32 palette PNG; run once by hand, the result is committed as icon.png. Given a
// size, it paints the same drawing that large for the desktop's icon theme
// (icon-128.png).
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {
QImage paintIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is laid out on a 32 x 32 grid.
    p.scale(size / 32.0, size / 32.0);

    // The drop, above the funnel's mouth.
    QPainterPath drop;
    drop.moveTo(16.0, 1.0);
    drop.cubicTo(19.0, 6.0, 21.0, 8.0, 21.0, 10.5);
    drop.arcTo(QRectF(11.0, 5.5, 10.0, 10.0), 0.0, -180.0);
    drop.cubicTo(11.0, 8.0, 13.0, 6.0, 16.0, 1.0);
    QLinearGradient water(QPointF(12.0, 2.0), QPointF(20.0, 15.0));
    water.setColorAt(0.0, QColor(0x7F, 0xC8, 0xFF));
    water.setColorAt(1.0, QColor(0x10, 0x5C, 0xC8));
    p.setPen(QPen(QColor(0x0A, 0x3A, 0x80), 1.0));
    p.setBrush(water);
    p.drawPath(drop);

    // The gauge: a funnel rim over a metal cylinder.
    QLinearGradient metal(QPointF(6.0, 0.0), QPointF(26.0, 0.0));
    metal.setColorAt(0.0, QColor(0x70, 0x78, 0x80));
    metal.setColorAt(0.35, QColor(0xF0, 0xF4, 0xF8));
    metal.setColorAt(1.0, QColor(0x50, 0x58, 0x60));
    p.setPen(QPen(QColor(0x20, 0x24, 0x28), 1.0));
    p.setBrush(metal);
    QPainterPath funnel;
    funnel.moveTo(4.5, 16.5);
    funnel.lineTo(27.5, 16.5);
    funnel.lineTo(24.5, 21.5);
    funnel.lineTo(7.5, 21.5);
    funnel.closeSubpath();
    p.drawRect(QRectF(8.5, 21.5, 15.0, 9.0));
    p.drawPath(funnel);

    // A level mark on the cylinder, in the drop's blue.
    p.setPen(QPen(QColor(0x10, 0x5C, 0xC8), 2.0));
    p.drawLine(QPointF(11.0, 26.0), QPointF(21.0, 26.0));
    p.end();
    return image;
}

// Qt's own conversion dithers against a fixed cube, which speckles the
// gradients; a small antialiased picture has few enough colours to keep each
// one exactly. Edges become either opaque or the one transparent entry.
QImage toPalette(const QImage& picture) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    QList<QRgb> table{qRgba(0, 0, 0, 0)};
    QImage indexed(argb.size(), QImage::Format_Indexed8);
    indexed.setColorTable(table);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb px = argb.pixel(x, y);
            const QRgb entry = qAlpha(px) < 128 ? table[0] : (px | 0xFF000000u);
            qsizetype index = table.indexOf(entry);
            if (index < 0) {
                if (table.size() == 256)
                    return argb.convertToFormat(QImage::Format_Indexed8);
                table << entry;
                index = table.size() - 1;
                indexed.setColorTable(table);
            }
            indexed.setPixel(x, y, uint(index));
        }
    }
    return indexed;
}
} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [SIZE]\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    if (argc == 3) {
        const int size = QByteArray(argv[2]).toInt();
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "SIZE must be 16 to 1024\n");
            return 2;
        }
        // Large renderings keep their full colour: they are for the desktop, not the window.
        return paintIcon(size).convertToFormat(QImage::Format_ARGB32).save(output, "PNG") ? 0 : 1;
    }
    // Indexed8 keeps the picture within 256 colours, as the icon is specified.
    const QImage indexed = toPalette(paintIcon(32));
    return indexed.save(output, "PNG") ? 0 : 1;
}
