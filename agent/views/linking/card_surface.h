#pragma once

#include "agent/views/popover/design_tokens.h"

#include <QMargins>
#include <QWidget>

namespace vantrel {

// The rounded `Surface` card of the pairing screen, outlined and softly shadowed in its accent colour.
// Children go into a layout set on it; the card pads them by 22 on every side.
class CardSurface : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kRadius = 22;
    static constexpr int kPadding = 22;

    CardSurface(BrandColor accent, double strokeOpacity, QWidget* parent = nullptr);

    // The room the card's shadow takes around it (see addWithShadowRoom).
    static QMargins shadowRoom();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyShadow();

    BrandColor m_accent;
    double m_strokeOpacity;
};

} // namespace vantrel
