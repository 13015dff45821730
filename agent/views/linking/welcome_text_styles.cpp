/*
 * Builds the text styles as fresh values, which keep TextBlock::Style's centred alignment and full
 * opacity.
 */
#include "agent/views/linking/welcome_text_styles.h"

#include "agent/views/popover/brand_fonts.h"

namespace vantrel {

namespace {

// The spacing is absolute and does not scale with the font, so a new font size needs a new
// tracking value.
QFont tracked(QFont font, double tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

} // namespace

TextBlock::Style eyebrowStyle()
{
    return {tracked(systemFont(12, QFont::Bold), 1.4), BrandColor::Brand};
}

TextBlock::Style headlineStyle()
{
    return {tracked(systemFont(30, QFont::Bold), -0.4), BrandColor::Ink};
}

TextBlock::Style welcomeParagraphStyle()
{
    TextBlock::Style style {systemFont(15), BrandColor::InkMuted};
    style.lineSpacing = 3;
    return style;
}

} // namespace vantrel
