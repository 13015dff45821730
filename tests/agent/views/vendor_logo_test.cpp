/*
 * Tests the way from a logo's address to its pixels: the cache makes a key, downloads the bytes
 * from a local `LogoServer`, decodes a bitmap or draws an SVG, and `VendorLogo` shows the result
 * or a monogram in its place. The logos are mostly plain colours, so the pixel in the middle tells
 * which route was taken. The server's request counts tell whether kept bytes were reused or a
 * refusal came before any download.
 */
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/logo_rasterizer.h"
#include "agent/views/popover/vendor_logo.h"
#include "agent/views/popover/vendor_logo_cache.h"
#include "agent/views/view_environment.h"

#include "tests/agent/views/logo_server.h"
#include "tests/support/run_task.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;
using vantrel::test::LogoServer;
using vantrel::test::runTask;

namespace {

// `format` matters for the oversized logo: at one bit per pixel, 4100 x 4100 takes about 2 MB in
// memory instead of the 67 MB of ARGB32.
QByteArray png(const QColor& color, QSize size = QSize(8, 8), QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The bitmap fills the whole view box, so the centre has its colour unless something is drawn over
// it. `extra` goes in ahead of the image.
QByteArray embeddingSvg(const QByteArray& raster, const char* extra = "")
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">" + QByteArray(extra)
        + "<image width=\"10\" height=\"10\" href=\"data:image/png;base64," + raster.toBase64() + "\"/></svg>";
}

// A missing image gives an invalid colour, which equals none of the expected ones, so a failed
// load fails the comparison instead of crashing.
QColor centre(const std::optional<QImage>& image)
{
    return image ? image->pixelColor(image->width() / 2, image->height() / 2) : QColor();
}

// Looks for the name in the process's memory map, where loaded shared libraries are listed by
// path. Where `/proc` cannot be read the answer is false, whatever is loaded.
bool mapsLibrary(const QByteArray& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

class VendorLogoCacheTest : public ::testing::Test
{
protected:
    VendorLogoCache::Fetch fetchWithLimit(qint64 limit)
    {
        return [limit](QUrl url) { return VendorLogoCache::fetch(std::move(url), limit); };
    }

    // Must stay ahead of `cache`, which is built from `server.base()`; members are built in this
    // order and destroyed in reverse.
    LogoServer server;
    VendorLogoCache cache {server.base(), fetchWithLimit(VendorLogoCacheLimits {}.maxDownloadBytes)};
};

} // namespace

TEST(VendorLogoCacheKey, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(VendorLogoCache::imageKey(QStringLiteral("/logos/chat.svg"), 38, true),
        QStringLiteral("/logos/chat.svg|38|dark"));
    EXPECT_EQ(VendorLogoCache::imageKey(QStringLiteral("a"), 37.6, false), QStringLiteral("a|38|light"));
    EXPECT_EQ(VendorLogoCache::imageKey(QStringLiteral("a"), 38.4, false), QStringLiteral("a|38|light"));
    // The rounding makes 37.6 and 38.4 share one key, while 38.5 moves on to 39.
    EXPECT_EQ(VendorLogoCache::imageKey(QStringLiteral("a"), 38.5, false), QStringLiteral("a|39|light"));
    // `loadKey` cuts the fraction off instead: 38.9 gives 38 here, where `imageKey` would give 39.
    EXPECT_EQ(VendorLogo::loadKey(QStringLiteral("a"), true, 38.9), QStringLiteral("a|d|38"));
    EXPECT_EQ(VendorLogo::loadKey(QStringLiteral("a"), false, 38.1), QStringLiteral("a|l|38"));
}

// Before any other test draws a logo with a clip path: librsvg stays out of the process until one needs it.
TEST(LogoRaster, LoadsLibrsvgOnlyForALogoWithAClipPath)
{
    const QByteArray plain = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                             "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";
    // The clip covers the whole square, so both documents come out the same red and differ just in
    // which library draws them.
    const QByteArray clipped = QByteArray(plain).replace(
        "<rect", "<clipPath id=\"c\"><rect width=\"10\" height=\"10\"/></clipPath><rect clip-path=\"url(#c)\"");
    // With the library already mapped the checks below would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(mapsLibrary("librsvg"));
    EXPECT_EQ(centre(renderLogoSVG(plain, 20, 1)), QColor(Qt::red));
    EXPECT_FALSE(mapsLibrary("librsvg"));
    EXPECT_EQ(centre(renderLogoSVG(clipped, 20, 1)), QColor(Qt::red));
    EXPECT_TRUE(mapsLibrary("librsvg"));
}

TEST_F(VendorLogoCacheTest, SharesOneDownloadAcrossCallersSizesAndAppearances)
{
    server.serve("/logos/a.png", {200, png(Qt::blue)});
    // Both tasks are made before either is run to its end, so the second call comes while the
    // first download is still under way.
    auto first = cache.image(QStringLiteral("/logos/a.png"), 38, false);
    auto second = cache.image(QStringLiteral("/logos/a.png"), 24, false);
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_TRUE(runTask(cache.image(QStringLiteral("/logos/a.png"), 38, true)));
    // Three image keys by now, 38 light, 24 light and 38 dark, but one download: the bytes are
    // shared by address, not by key.
    EXPECT_EQ(server.requests("/logos/a.png"), 1);
    // An absolute address is used as it stands.
    EXPECT_TRUE(runTask(cache.image(server.base() + QStringLiteral("/logos/a.png"), 38.4, false)));
    // The absolute form names the same logo but counts as another address, so it is downloaded
    // separately.
    EXPECT_EQ(server.requests("/logos/a.png"), 2);
}

TEST_F(VendorLogoCacheTest, FailuresAreNotKeptAndNothingIsFetchedWithoutAnAddress)
{
    server.serve("/empty.png", {200, {}});
    // The body is a valid image, so only the status can be the reason for the refusal.
    server.serve("/gone.png", {404, png(Qt::red)});
    for (const char* path : {"/empty.png", "/gone.png", "/missing.png"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(runTask(cache.image(QString::fromUtf8(path), 38, false)));
        EXPECT_FALSE(runTask(cache.image(QString::fromUtf8(path), 38, false)));
        // Two calls make two requests, so a later call can succeed once the server recovers.
        EXPECT_EQ(server.requests(path), 2);
    }
    const int before = server.totalRequests();
    for (const char* url : {"", "logos/a.png", "ftp://127.0.0.1/a.png"})
        EXPECT_FALSE(runTask(cache.image(QString::fromUtf8(url), 38, false)));
    for (const double size :
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e9, 0.0})
        EXPECT_FALSE(runTask(cache.image(QStringLiteral("/logos/a.png"), size, false)));
    // `/logos/a.png` is not served in this test and would fail anyway, so it is the unchanged
    // count that shows the sizes were refused before a download.
    EXPECT_EQ(server.totalRequests(), before);
}

TEST_F(VendorLogoCacheTest, ChoosesTheEmbeddedBitmapOrTheRenderedSvg)
{
    const QByteArray bluePng = png(Qt::blue);
    // No clip path: the embedded bitmap is used as it is.
    server.serve("/embedded.svg", {200, embeddingSvg(bluePng)});
    // With a clip path the document is drawn, so its red cover shows over the bitmap.
    server.serve("/clipped.svg",
        {200,
            embeddingSvg(bluePng, "<clipPath id=\"c\"><rect width=\"10\" height=\"10\"/></clipPath>")
                .replace("</svg>", "<rect clip-path=\"url(#c)\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>")});
    // Style rules, with a dark variant, become fills.
    server.serve("/styled.svg",
        {200,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><style>.a{fill:#ff0000}"
            "@media (prefers-color-scheme: dark){.a{fill:#00ff00}}</style>"
            "<rect class=\"a\" width=\"10\" height=\"10\"/></svg>"});
    EXPECT_EQ(centre(runTask(cache.image(QStringLiteral("/embedded.svg"), 20, false))), QColor(Qt::blue));
    EXPECT_EQ(centre(runTask(cache.image(QStringLiteral("/clipped.svg"), 20, false))), QColor(Qt::red));
    EXPECT_EQ(centre(runTask(cache.image(QStringLiteral("/styled.svg"), 20, false))), QColor(Qt::red));
    EXPECT_EQ(centre(runTask(cache.image(QStringLiteral("/styled.svg"), 20, true))), QColor(Qt::green));
    // Light and dark were both drawn from one download, so the style rules are applied when
    // drawing, not when fetching.
    EXPECT_EQ(server.requests("/styled.svg"), 1);
}

TEST_F(VendorLogoCacheTest, RefusesBlankExternalAndOversizedLogos)
{
    server.serve("/blank.svg",
        {200,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\" "
            "fill=\"none\"/></svg>"});
    server.serve("/external.svg",
        {200,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 10 "
            "10\">"
            "<rect width=\"10\" height=\"10\" fill=\"#f00\"/><image xlink:href=\"/logos/tracker.png\"/></svg>"});
    // A one-colour, one-bit image compresses to a small file, so it is the pixel dimensions that
    // get it refused.
    server.serve("/huge.png", {200, png(Qt::black, QSize(4100, 4100), QImage::Format_Mono)});
    // The padding follows a complete PNG, so the image still decodes. The same bytes can then fail
    // under the 1024 byte limit and load under the default one.
    server.serve("/heavy.png", {200, png(Qt::blue) + QByteArray(4096, '\0')});
    // Served so that following the reference would work and be counted; the zero below then means
    // it was not followed.
    server.serve("/logos/tracker.png", {200, png(Qt::blue)});
    for (const char* path : {"/blank.svg", "/external.svg", "/huge.png"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(runTask(cache.image(QString::fromUtf8(path), 38, false)));
    }
    EXPECT_EQ(server.requests("/logos/tracker.png"), 0);

    VendorLogoCache capped(server.base(), fetchWithLimit(1024));
    EXPECT_FALSE(runTask(capped.image(QStringLiteral("/heavy.png"), 38, false)));
    EXPECT_TRUE(runTask(cache.image(QStringLiteral("/heavy.png"), 38, false)));
}

TEST(LogoRaster, BlankMeansNoAlphaAboveEight)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0, 8));
    EXPECT_TRUE(isBlankImage(image));
    // One pixel of the sixteen at alpha 9 is enough to make the image count as drawn.
    image.setPixelColor(3, 3, QColor(0, 0, 0, 9));
    EXPECT_FALSE(isBlankImage(image));
    EXPECT_TRUE(isBlankImage(QImage()));
    EXPECT_FALSE(decodeRasterLogo("not an image"));
    // SVG never takes the bitmap path.
    EXPECT_FALSE(decodeRasterLogo("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>"));
}

TEST_F(VendorLogoCacheTest, ViewShowsTheMonogramUntilTheImageArrives)
{
    EXPECT_EQ(VendorLogo::monogram(QStringLiteral("chatbot")), QStringLiteral("C"));
    EXPECT_EQ(VendorLogo::monogram(QString()), QString());
    // The accent is a separate code unit that stays with its letter: the monogram is the first
    // whole character, not the first `QChar`.
    EXPECT_EQ(VendorLogo::monogram(QStringLiteral("e\u0301cole")), QStringLiteral("E\u0301"));
    // The radius is 0.29 of the size but not below 6: 10 would give 2.9, while 38 gives 11.02.
    EXPECT_DOUBLE_EQ(VendorLogo::cornerRadius(10), 6);
    EXPECT_DOUBLE_EQ(VendorLogo::cornerRadius(38), 38 * 0.29);

    // Far wider than the 38 square, so that the width check below shows the image was scaled down.
    server.serve("/logos/a.png", {200, png(Qt::blue, QSize(400, 200))});
    VendorLogo logo(QStringLiteral("/logos/a.png"), QStringLiteral("Assist"), 38, nullptr, &cache);
    int loads = 0;
    QObject::connect(&logo, &VendorLogo::imageChanged, [&] { ++loads; });
    // The reply needs the event loop, so there can be no image right after construction.
    EXPECT_FALSE(logo.image());
    ASSERT_TRUE(test::spinUntil([&] { return loads == 1; }));
    ASSERT_TRUE(logo.image());
    // Kept no larger than the square it is drawn in.
    EXPECT_LE(logo.image()->width(), std::ceil(38 * ViewEnvironment::current().devicePixelRatio()));

    // A switch of appearance loads again from the kept bytes; a size that cannot be drawn shows the monogram.
    ViewEnvironment::current().setAppearance(Appearance::dark);
    ASSERT_TRUE(test::spinUntil([&] { return loads == 2; }));
    EXPECT_TRUE(logo.image());
    ViewEnvironment::current().setAppearance(Appearance::light);
    logo.setLogo(QStringLiteral("/logos/a.png"), QStringLiteral("Assist"), std::numeric_limits<double>::infinity());
    EXPECT_FALSE(logo.image());
    // The hint keeps the last size that can be drawn, as infinity has no `QSize`.
    EXPECT_EQ(logo.sizeHint(), QSize(38, 38));
    EXPECT_EQ(server.requests("/logos/a.png"), 1);
}

// On a chosen row's `Brand` fill, the monogram stands on an `OnBrand` tile in `Brand`; elsewhere its tile is the
// fill's own colour, faintly.
TEST(VendorLogo, AMonogramOnTheBrandFillKeepsItsLetterVisible)
{
    // The fetch yields nothing, so the monogram is what gets drawn throughout.
    VendorLogoCache cache(QString(), [](QUrl) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
    VendorLogo logo(QString(), QStringLiteral("Chatter"), 22, nullptr, &cache);
    // The shot is filled with `Brand` first to stand for the chosen row. Passing `DrawChildren`
    // alone leaves out the window background, which `render` would otherwise paint over that fill.
    const auto shotOnBrand = [&logo] {
        QImage shot(22, 22, QImage::Format_ARGB32_Premultiplied);
        shot.fill(brandColor(BrandColor::Brand));
        logo.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        return shot;
    };
    // Pixels of the tile's inside nearer `Brand` than `OnBrand`.
    const auto brandPixels = [](const QImage& shot) {
        const auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        int count = 0;
        // 4 to 17 both ways gives 14 * 14 = 196 pixels and keeps clear of the tile's rounded
        // corners.
        for (int y = 4; y < 18; ++y) {
            for (int x = 4; x < 18; ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                // The comparison adds 1 or 0; a pixel equally far from both colours is not
                // counted.
                count += distance(pixel, brandColor(BrandColor::Brand))
                    < distance(pixel, brandColor(BrandColor::OnBrand));
            }
        }
        return count;
    };
    // The logo is neither shown nor put in a layout, so it has to be given its size before it is
    // rendered.
    logo.resize(22, 22);
    const QImage plain = shotOnBrand();
    EXPECT_EQ(brandPixels(plain), 14 * 14) << "Brand on Brand: nothing shows";

    logo.setOnBrand(true);
    const QImage chosen = shotOnBrand();
    // This point is left of the counted square at mid height, clear of the letter and the corners,
    // so it shows the bare tile.
    EXPECT_EQ(chosen.pixelColor(3, 11).rgb(), brandColor(BrandColor::OnBrand).rgb());
    EXPECT_GT(brandPixels(chosen), 10) << "the letter";
    // Above 10 and below 98 of the 196 pixels leaves room for a letter's strokes but not for a
    // tile that is still mostly `Brand`.
    EXPECT_LT(brandPixels(chosen), 14 * 14 / 2);
}
