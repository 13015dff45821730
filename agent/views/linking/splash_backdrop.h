#pragma once

#include "agent/views/animation.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <array>

namespace vantrel {

// Where the two colour circles sit for a page, as fractions of the backdrop's width (x) and height (y)
// away from its centre. Pages outside the carousel's range take the nearest page's places.
struct SplashBackdropOffsets
{
    QPointF brand;
    QPointF success;

    bool operator==(const SplashBackdropOffsets&) const = default;
};
SplashBackdropOffsets splashBackdropOffsets(int page);

// The welcome pages' background: `Canvas` with a large blurred `Brand` circle and a smaller `Success`
// one that drift to new places on each page.
class SplashBackdrop : public QWidget
{
    Q_OBJECT

public:
    explicit SplashBackdrop(int page, QWidget* parent = nullptr);

    void setPage(int page, bool animated = true);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AnimatedValue m_brandX;
    AnimatedValue m_brandY;
    AnimatedValue m_successX;
    AnimatedValue m_successY;
    // The backdrop as last drawn and what it was drawn for: the illustrations and the pulsing dot above it
    // repaint it many times a second, mostly while it stands still.
    QImage m_drawn;
    std::array<double, 4> m_drawnPlaces {};
    std::array<QRgb, 3> m_drawnColors {};
};

} // namespace vantrel
