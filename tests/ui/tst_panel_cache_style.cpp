// The single-line box's frame copied from a picture looks exactly as Fusion draws it.
#include "ui/panel_cache_style.h"

#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QTest>

#include <memory>
#include <optional>

namespace {
const QColor kGrey{0xE0, 0xE0, 0xE0};

struct Look {
    QSize size{153, 52};
    QStyle::State state = QStyle::State_Enabled;
    QColor base = Qt::white;
    QColor background = kGrey;
    bool opaque = true;
    QPoint at{0, 0};
};
} // namespace

Q_DECLARE_METATYPE(Look)

namespace {

// A box set up as the window's boxes are: filled with its own colour, the frame's grey.
void shape(QLineEdit& box, const Look& look) {
    box.resize(look.size);
    QPalette p = box.palette();
    p.setColor(QPalette::Window, look.background);
    p.setColor(QPalette::Base, look.base);
    box.setPalette(p);
    box.setBackgroundRole(QPalette::Window);
    box.setAutoFillBackground(look.opaque);
}

// What the box's repaint leaves in the image: its background, where Qt fills it, then the
// panel. A transparent box lies on a striped neighbour instead.
QImage paint(QStyle& style, QLineEdit& box, const Look& look) {
    shape(box, look);
    QImage image(look.size + QSize(12, 12), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkBlue);
    QPainter p(&image);
    p.translate(look.at);
    if (look.opaque) {
        p.fillRect(box.rect(), look.background);
    } else {
        for (int x = 0; x < look.size.width(); x += 2)
            p.fillRect(x, 0, 1, look.size.height(), Qt::darkGreen);
    }
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.rect = box.rect();
    option.state = look.state | QStyle::State_Sunken;
    option.lineWidth = style.pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box);
    style.drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, &box);
    p.end();
    return image;
}

std::optional<QPoint> firstDifference(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QPoint(x, y);
    return std::nullopt;
}
} // namespace

class TstPanelCacheStyle : public QObject {
    Q_OBJECT
private slots:
    // Each row draws one look to fill the store, then another; the second must come out as
    // Fusion draws it, not as a copy of the first.
    void copyLooksLikeFusion_data() {
        QTest::addColumn<Look>("before");
        QTest::addColumn<Look>("look");
        const Look plain;
        Look focused;
        focused.state |= QStyle::State_HasFocus;
        Look disabled;
        disabled.state = QStyle::State_None;
        Look yellow;
        yellow.base = QColor(0xFF, 0xFF, 0xC0);
        Look wider;
        wider.size = QSize(305, 21);
        Look darker;
        darker.background = QColor(0xC0, 0xC0, 0xC0);
        Look moved;
        moved.at = QPoint(5, 7);
        Look transparent;
        transparent.opaque = false;
        QTest::newRow("plain, first drawing") << Look{} << plain;
        QTest::newRow("plain, from the copy") << plain << plain;
        QTest::newRow("focused after plain") << plain << focused;
        QTest::newRow("disabled after plain") << plain << disabled;
        QTest::newRow("yellow base after white") << plain << yellow;
        QTest::newRow("other size after plain") << plain << wider;
        QTest::newRow("on a darker grey") << plain << darker;
        QTest::newRow("elsewhere in the image") << plain << moved;
        QTest::newRow("transparent box over stripes") << plain << transparent;
    }
    void copyLooksLikeFusion() {
        QFETCH(Look, before);
        QFETCH(Look, look);
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        PanelCacheStyle cached;
        QLineEdit box;
        paint(cached, box, before);
        const QImage copied = paint(cached, box, look);
        const QImage drawn = paint(*fusion, box, look);
        const std::optional<QPoint> at = firstDifference(copied, drawn);
        QVERIFY2(!at, qPrintable(QStringLiteral("first difference at %1,%2: %3 instead of %4")
                                     .arg(at ? at->x() : 0)
                                     .arg(at ? at->y() : 0)
                                     .arg(at ? copied.pixelColor(*at).name() : QString())
                                     .arg(at ? drawn.pixelColor(*at).name() : QString())));
    }
};

QTEST_MAIN(TstPanelCacheStyle)
#include "tst_panel_cache_style.moc"
