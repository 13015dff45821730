/*
 * Checks that the names of colours, images and symbols resolve to something usable, and that the
 * fonts and licence texts are embedded. Colours and images are looked up by name and mapped back
 * to the same name. Images and symbols are also painted onto a small transparent canvas, where a
 * blank result means that nothing was drawn.
 */
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/logo_rasterizer.h"
#include "agent/views/popover/symbols.h"

#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

QImage painted(const std::function<void(QPainter&)>& paint)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this fill the blank checks would judge leftover
    // memory.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    return image;
}

} // namespace

TEST(DesignTokens, EveryColourResolvesByNameInBothAppearances)
{
    for (const char* name :
        {"Ink", "InkMuted", "Brand", "OnBrand", "Border", "Surface", "Success", "Danger", "Canvas"}) {
        SCOPED_TRACE(name);
        const auto color = brandColorNamed(QString::fromUtf8(name));
        ASSERT_TRUE(color);
        EXPECT_EQ(brandColorName(*color), QString::fromUtf8(name));
        EXPECT_TRUE(brandColor(*color, Appearance::light).isValid());
        EXPECT_TRUE(brandColor(*color, Appearance::dark).isValid());
    }
    // Lookup is case-sensitive: "Ink" resolves and "ink" does not.
    EXPECT_FALSE(brandColorNamed(u"ink"));
    // Text must stay readable on its background in both appearances.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // The absolute difference covers dark text on light and light text on dark alike.
        // Lightness runs from 0 to 1, so 0.1 against 0.95 passes with 0.85.
        EXPECT_GT(std::abs(brandColor(BrandColor::Ink, appearance).lightnessF()
                      - brandColor(BrandColor::Canvas, appearance).lightnessF()),
            0.7);
    }
}

TEST(DesignTokens, EveryImageResolvesAndDrawsSomething)
{
    for (const char* name : {"Mark", "Shield", "MenuBarShield"}) {
        SCOPED_TRACE(name);
        const auto image = brandImageNamed(QString::fromUtf8(name));
        ASSERT_TRUE(image);
        EXPECT_EQ(brandImageName(*image), QString::fromUtf8(name));
        EXPECT_FALSE(isBlankImage(painted([&](QPainter& p) { paintBrandImage(p, *image, QRectF(0, 0, 32, 32)); })));
    }
    EXPECT_EQ(brandImageSize(BrandImage::MenuBarShield), QSizeF(18, 18));
}

TEST(DesignTokens, EverySymbolNameHasAnEmbeddedFileThatDraws)
{
    const QStringList names = symbolNames();
    // The lower bound keeps the loop from passing on an empty or shortened list.
    EXPECT_GE(names.size(), 27);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::exists(*symbolResource(name)));
        const QImage image = painted([&](QPainter& p) { paintSymbol(p, name, QRectF(0, 0, 32, 32), Qt::red); });
        EXPECT_FALSE(isBlankImage(image));
        // Tinted: whatever is drawn is drawn in the colour asked for.
        const QColor sample = image.pixelColor(image.rect().center());
        // The centre may fall in a gap or on a soft edge, where premultiplied storage can round
        // the colour, so only a fully opaque pixel is compared.
        if (sample.alpha() == 255) {
            EXPECT_EQ(sample.rgb(), QColor(Qt::red).rgb());
        }
    }
    EXPECT_FALSE(hasSymbol(QStringLiteral("no.such.symbol")));
    // Painting an unknown name must leave the canvas untouched.
    EXPECT_TRUE(isBlankImage(
        painted([](QPainter& p) { paintSymbol(p, QStringLiteral("no.such.symbol"), QRectF(0, 0, 32, 32), Qt::red); })));
}

TEST(DesignTokens, EmbeddedFontsAndLicencesAreRegistered)
{
    registerBrandFonts();
    // QFontInfo reports the font actually matched, so a silent fallback to another family would
    // show up here.
    EXPECT_EQ(QFontInfo(brandFont(20)).family(), QStringLiteral("Sora"));
    EXPECT_EQ(QFontInfo(systemFont(13, QFont::DemiBold)).family(), QStringLiteral("Inter"));
    EXPECT_EQ(brandFont(20).pixelSize(), 20);
    for (const char* licence :
        {":/fonts/LICENSE-Sora.txt", ":/fonts/LICENSE-Inter.txt", ":/symbols/LICENSE-bootstrap-icons.txt"})
        EXPECT_TRUE(QFile::exists(QString::fromUtf8(licence))) << licence;
}
