/*
 * Resolves named colours to a light or dark value and maps between colours and their names. All
 * lookups read one constant table. The overload with an opacity takes the appearance from the
 * current environment at the time of the call, so a colour kept by a caller does not follow a
 * later change.
 */
#include "agent/views/popover/design_tokens.h"

namespace vantrel {

namespace {

struct ColorToken
{
    BrandColor color;
    const char16_t* name;
    QRgb light;
    QRgb dark;
};

// Rows must stand in the order of the enum, because `token` uses the enum value as the index.
constexpr ColorToken kTokens[] = {
    {BrandColor::Ink, u"Ink", 0xFF171A26, 0xFFF1F2F7},
    {BrandColor::InkMuted, u"InkMuted", 0xFF676D80, 0xFF9BA1B4},
    {BrandColor::Brand, u"Brand", 0xFF3A55E0, 0xFF6A83FF},
    {BrandColor::OnBrand, u"OnBrand", 0xFFFFFFFF, 0xFFFFFFFF},
    {BrandColor::Border, u"Border", 0xFFE2E4EC, 0xFF30333F},
    {BrandColor::Surface, u"Surface", 0xFFFFFFFF, 0xFF1D1F28},
    {BrandColor::Success, u"Success", 0xFF16915A, 0xFF3CCB86},
    {BrandColor::Danger, u"Danger", 0xFFD5313B, 0xFFFF6B70},
    {BrandColor::Canvas, u"Canvas", 0xFFF5F6FA, 0xFF13141B},
};

const ColorToken& token(BrandColor color)
{
    return kTokens[static_cast<int>(color)];
}

} // namespace

QColor brandColor(BrandColor color, Appearance appearance)
{
    return QColor::fromRgba(appearance == Appearance::dark ? token(color).dark : token(color).light);
}

QColor brandColor(BrandColor color, double opacity)
{
    QColor c = brandColor(color, ViewEnvironment::current().appearance());
    // Scales the token's own alpha: an opaque colour at 0.5 ends up with alpha 0.5.
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

QStringView brandColorName(BrandColor color)
{
    return token(color).name;
}

std::optional<BrandColor> brandColorNamed(QStringView name)
{
    for (const ColorToken& t : kTokens) {
        // The match is exact, including case: "ink" finds nothing.
        if (name == QStringView(t.name))
            return t.color;
    }
    return std::nullopt;
}

} // namespace vantrel
