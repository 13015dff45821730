#pragma once

#include "agent/session/protection_status.h"
#include "agent/views/animation.h"
#include "agent/views/popover/design_tokens.h"

#include <QImage>
#include <QWidget>

namespace vantrel {

class SpinningRing;

// The protection card's 56-point glyph: a disc in the tone colour, the ring that turns while protection
// starts, the shield (vivid while on or starting, faded while unavailable, with a glow in the tone colour
// while on) and the check badge that grows in while blocking is on.
class ProtectionStatusGlyph : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kSide = 56;

    explicit ProtectionStatusGlyph(QWidget* parent = nullptr);

    void setState(ProtectionStatus status, BrandColor tone);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintShield(QPainter& painter, const QColor& tone);
    void paintBadge(QPainter& painter) const;

    ProtectionStatus m_status = ProtectionStatus::off;
    BrandColor m_fromTone = BrandColor::InkMuted;
    BrandColor m_toTone = BrandColor::InkMuted;
    AnimatedValue m_tone {1};
    AnimatedValue m_badge {0};
    SpinningRing* m_ring = nullptr;
    // The shield with its shadow as last drawn: the ring above it repaints the glyph on every frame.
    QImage m_shield;
    std::pair<ProtectionStatus, QRgb> m_shieldDrawnFor {};
};

} // namespace vantrel
