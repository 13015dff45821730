#pragma once

#include "agent/views/view_environment.h"

#include <QColor>
#include <QStringView>

#include <optional>

namespace vantrel {

// The nine named colours every view draws with; opacity variants are applied where a colour is used.
enum class BrandColor {
    Ink,
    InkMuted,
    Brand,
    OnBrand,
    Border,
    Surface,
    Success,
    Danger,
    Canvas,
};

inline constexpr BrandColor kBrandColors[]
    = {BrandColor::Ink, BrandColor::InkMuted, BrandColor::Brand, BrandColor::OnBrand, BrandColor::Border,
        BrandColor::Surface, BrandColor::Success, BrandColor::Danger, BrandColor::Canvas};

QColor brandColor(BrandColor color, Appearance appearance);
// In the current environment's appearance, at `opacity`.
QColor brandColor(BrandColor color, double opacity = 1);

QStringView brandColorName(BrandColor color);
std::optional<BrandColor> brandColorNamed(QStringView name);

} // namespace vantrel
