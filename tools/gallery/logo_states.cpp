// The AI-service logo in each state it can be in, served from memory.
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/vendor_logo.h"
#include "agent/views/popover/vendor_logo_cache.h"
#include "agent/views/view_environment.h"
#include "tools/gallery/gallery_registry.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <limits>
#include <map>
#include <memory>

namespace vantrel::gallery {

namespace {

// Only completes the addresses: `fetchFromMemory` looks at the path and ignores the host, so these
// logos need no network.
const QString kBase = QStringLiteral("https://logos.gallery.invalid");

// Draws an orange disc with a white one inside and answers it as PNG bytes. Both are centred on
// (48, 48): 8 + 80 / 2 and 34 + 28 / 2. The corners stay transparent, so the background shows
// around the disc.
QByteArray rasterLogo()
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xF2, 0x8C, 0x28));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(8, 8, 80, 80));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(34, 34, 28, 28));
    // Painting must be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each logo exercises one path of the cache.
const QHash<QString, QByteArray>& logos()
{
    // Filled once, on the first call, and unchanged after that. The keys are URL paths and need
    // their leading slash to be found. "/embedded.svg" wraps the same bitmap that "/raster.png"
    // serves directly, and "/blank.svg" is valid but paints nothing.
    static const QHash<QString, QByteArray> table {
        {QStringLiteral("/styled.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><style>.mark{fill:#1d2233}"
            "@media (prefers-color-scheme: dark){.mark{fill:#f4f5fa}}</style>"
            "<path class=\"mark\" d=\"M12 2l8.5 5v10L12 22l-8.5-5V7z\"/><circle cx=\"12\" cy=\"12\" r=\"3.5\" "
            "fill=\"#41c1a0\"/></svg>"},
        {QStringLiteral("/clipped.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><defs><clipPath id=\"c\">"
            "<circle cx=\"12\" cy=\"12\" r=\"10\"/></clipPath></defs><g clip-path=\"url(#c)\">"
            "<rect width=\"24\" height=\"12\" fill=\"#7b5cff\"/><rect y=\"12\" width=\"24\" height=\"12\" "
            "fill=\"#ff5c8a\"/></g></svg>"},
        {QStringLiteral("/embedded.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 96 96\"><image width=\"96\" height=\"96\" "
            "href=\"data:image/png;base64,"
                + rasterLogo().toBase64() + "\"/></svg>"},
        {QStringLiteral("/raster.png"), rasterLogo()},
        {QStringLiteral("/blank.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><rect width=\"24\" height=\"24\" "
            "fill=\"none\"/></svg>"},
    };
    return table;
}

// Stands in for a download. The URL is taken by value, so the coroutine holds its own copy instead
// of a reference to the caller's.
QCoro::Task<std::optional<QByteArray>> fetchFromMemory(QUrl url)
{
    const auto it = logos().constFind(url.path());
    // A path outside the table answers no data, which is how the state for a failed download comes
    // about with "/missing.svg".
    if (it == logos().cend())
        co_return std::nullopt;
    co_return *it;
}

// One cache per scale: the cache keys images by address, size and appearance, for one pixel density.
VendorLogoCache& galleryCache()
{
    // The ratio is read at each call, so a view must be made after the environment has its scale,
    // as the renderer does. The caches are static and therefore outlive the logo widgets that
    // point to them. They also carry over from one state to the next at the same scale.
    static std::map<qreal, std::unique_ptr<VendorLogoCache>> caches;
    auto& cache = caches[ViewEnvironment::current().devicePixelRatio()];
    if (!cache)
        cache = std::make_unique<VendorLogoCache>(kBase, fetchFromMemory);
    return *cache;
}

// The logo at the sizes the request list (38) and the form's chips (24) use.
GalleryView logoRow(const QString& url, const QString& name, double size = 38)
{
    // The row owns the logos once the layout has taken them in. Moving the `unique_ptr` into the
    // result does not move the widget, so the pointers collected in `views` stay valid while the
    // row lives.
    auto row = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(row.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    QList<VendorLogo*> views;
    // `size` replaces only the first logo's side; the second is 24 in every row.
    for (const double side : {size, 24.0}) {
        views.append(new VendorLogo(url, name, side, nullptr, &galleryCache()));
        layout->addWidget(views.back(), 0, Qt::AlignVCenter);
    }
    layout->addStretch();
    // Ready means that no logo is loading any more, not that one was found, so a state that ends
    // in a monogram is not asked for a picture it will never have. The list is captured by value
    // because the local one is gone when this runs.
    return {std::move(row), [views] {
                return std::none_of(views.cbegin(), views.cend(), [](const VendorLogo* v) { return v->isLoading(); });
            }};
}

// A chosen row of the request form: the monogram and each logo on the `Brand` fill, at the form's size.
class ChosenRow final : public QWidget
{
public:
    ChosenRow()
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(12);
        const std::pair<QString, QString> shown[]
            = {{QString(), QStringLiteral("Chatter")}, {QStringLiteral("/styled.svg"), QStringLiteral("Hexa")},
                {QStringLiteral("/clipped.svg"), QStringLiteral("Duo")},
                {QStringLiteral("/raster.png"), QStringLiteral("Ring")}};
        // Addresses repeat those of the single-logo states, so both draw on the same cache for the
        // current scale.
        for (const auto& [url, name] : shown) {
            auto* logo = new VendorLogo(url, name, 22, nullptr, &galleryCache());
            logo->setOnBrand(true);
            layout->addWidget(logo);
            m_logos.append(logo);
        }
        layout->addStretch();
    }

    // The row's `ready` condition; it holds once the last of the logos has stopped loading.
    bool settled() const
    {
        return std::none_of(m_logos.cbegin(), m_logos.cend(), [](const VendorLogo* v) { return v->isLoading(); });
    }

protected:
    // Qt paints a parent before its children, so this fill lies beneath the logos. It covers the
    // whole widget, including the layout's margins.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(brandColor(BrandColor::Brand));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    QList<VendorLogo*> m_logos;
};

} // namespace

// Each state pairs an address with one path through the cache, and the address must match a key in
// `logos()` unless the failure is the point. The width of 200 is the row's; the trailing stretch
// takes up what the logos leave free.
void registerLogoStates(GalleryRegistry& registry)
{
    const QString group = QStringLiteral("logos");
    registry.add(group, QStringLiteral("monogram-without-address"), 200,
        [] { return logoRow(QString(), QStringLiteral("chat.example.com")); });
    registry.add(group, QStringLiteral("monogram-after-failed-download"), 200,
        [] { return logoRow(QStringLiteral("/missing.svg"), QStringLiteral("Quill")); });
    registry.add(group, QStringLiteral("monogram-for-blank-logo"), 200,
        [] { return logoRow(QStringLiteral("/blank.svg"), QStringLiteral("Nimbus")); });
    registry.add(group, QStringLiteral("monogram-for-undrawable-size"), 200, [] {
        // Infinity goes to the first logo only. The second keeps its side of 24, so the same shot
        // shows the bitmap's undrawable size next to an ordinary one.
        return logoRow(QStringLiteral("/raster.png"), QStringLiteral("Orbit"), std::numeric_limits<double>::infinity());
    });
    registry.add(group, QStringLiteral("svg-with-appearance-styles"), 200,
        [] { return logoRow(QStringLiteral("/styled.svg"), QStringLiteral("Hexa")); });
    registry.add(group, QStringLiteral("svg-with-clip-path"), 200,
        [] { return logoRow(QStringLiteral("/clipped.svg"), QStringLiteral("Duo")); });
    registry.add(group, QStringLiteral("svg-with-embedded-bitmap"), 200,
        [] { return logoRow(QStringLiteral("/embedded.svg"), QStringLiteral("Ring")); });
    registry.add(group, QStringLiteral("bitmap"), 200,
        [] { return logoRow(QStringLiteral("/raster.png"), QStringLiteral("Ring")); });
    registry.add(group, QStringLiteral("on-a-chosen-row"), 200, [] {
        auto row = std::make_unique<ChosenRow>();
        // Taken before the move, as `row` is null afterwards. The renderer asks `ready` only while
        // its host still holds the widget, which keeps this pointer valid.
        const ChosenRow* shown = row.get();
        return GalleryView {std::move(row), [shown] { return shown->settled(); }};
    });
}

} // namespace vantrel::gallery
