// The single-line box's frame drawn once per look and copied afterwards.
#include "ui/panel_cache_style.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QWidget>

namespace {
// Each look the boxes show (focus, colour of the value, size) takes one picture; a
// palette made anew at every change would make new ones, so the store is bounded.
constexpr qsizetype kMaxPanels = 32;

const QString kFusion = QStringLiteral("fusion");
} // namespace

size_t qHash(const PanelCacheStyle::Key& k, size_t seed) noexcept {
    return qHashMulti(seed, k.size.width(), k.size.height(), k.state, k.direction, k.palette,
                      k.background, k.lineWidth, k.midLineWidth, k.features, k.format, k.ratio);
}

PanelCacheStyle::PanelCacheStyle() : QProxyStyle(QStyleFactory::create(kFusion)) {}

bool PanelCacheStyle::fitsApplicationStyle() {
    return QApplication::style()->name().compare(kFusion, Qt::CaseInsensitive) == 0;
}

void PanelCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // The copy is exact only when the frame goes onto a plain, opaque background that Qt
    // has just filled in with the widget's colour, straight into an image, unscaled.
    QPaintDevice* device = painter->paintEngine() ? painter->paintEngine()->paintDevice() : nullptr;
    const QBrush background = widget ? widget->palette().brush(widget->backgroundRole()) : QBrush();
    const bool copyable =
        element == PE_PanelLineEdit && frame && widget && widget->autoFillBackground() &&
        background.style() == Qt::SolidPattern && background.color().alpha() == 255 && device &&
        device->devType() == QInternal::Image && painter->opacity() == 1.0 &&
        painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
        painter->transform().type() <= QTransform::TxTranslate &&
        painter->transform().dx() == int(painter->transform().dx()) &&
        painter->transform().dy() == int(painter->transform().dy()) && option->rect.isValid();
    if (!copyable) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const auto* target = static_cast<QImage*>(device);
    const Key key{option->rect.size(),        int(option->state),        int(option->direction),
                  option->palette.cacheKey(), background.color().rgba(), frame->lineWidth,
                  frame->midLineWidth,        int(frame->features),      int(target->format()),
                  target->devicePixelRatio()};
    auto found = m_panels.constFind(key);
    if (found == m_panels.constEnd()) {
        if (m_panels.size() >= kMaxPanels)
            m_panels.clear();
        QImage panel(option->rect.size() * key.ratio, target->format());
        panel.setDevicePixelRatio(key.ratio);
        panel.fill(background.color());
        QPainter p(&panel);
        p.setFont(painter->font());
        QStyleOptionFrame at(*frame);
        at.rect.moveTopLeft(QPoint(0, 0));
        QProxyStyle::drawPrimitive(element, &at, &p, widget);
        p.end();
        found = m_panels.insert(key, panel);
    }
    painter->drawImage(option->rect.topLeft(), *found);
}
