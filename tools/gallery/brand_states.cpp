// The design tokens and the brand components in each state they can be in.
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/brand_wordmark.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/notice_banner.h"
#include "agent/views/popover/symbols.h"
#include "tools/gallery/gallery_registry.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vantrel::gallery {

namespace {

// Paints a fixed-height sheet of tokens.
class TokenSheet final : public QWidget
{
public:
    // The painter function runs on every paint event with the sheet's current rectangle, so it
    // must lay itself out from that width and keep no state between calls. The height is only a
    // size hint and has to be chosen to hold all rows.
    TokenSheet(int height, std::function<void(QPainter&, const QRect&)> paint)
        : m_height(height)
        , m_paint(std::move(paint))
    { }
    QSize sizeHint() const override { return {400, m_height}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_paint(painter, rect());
    }

private:
    int m_height;
    std::function<void(QPainter&, const QRect&)> m_paint;
};

// Draws a grid of three columns with a row every 56 px; each cell is a swatch with its name and
// hex value beneath.
void paintColours(QPainter& p, const QRect& area)
{
    p.setFont(systemFont(11, QFont::Medium));
    const int cell = area.width() / 3;
    for (int i = 0; i < int(std::size(kBrandColors)); ++i) {
        // At a width of 420 a cell is 140 px: colour 4 lands in column 1, row 1, at (140, 56), and
        // measures 130×48.
        const QRect box(area.left() + (i % 3) * cell, area.top() + (i / 3) * 56, cell - 10, 48);
        p.setPen(QPen(brandColor(BrandColor::Border), 1));
        p.setBrush(brandColor(kBrandColors[i]));
        // The half pixels put the 1 px border on whole pixels. The swatch ends 21.5 px down, which
        // keeps it clear of the text that starts at 24.
        p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -26.5), 6, 6);
        p.setPen(brandColor(BrandColor::Ink));
        p.drawText(box.adjusted(0, 24, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            brandColorName(kBrandColors[i]).toString() + QStringLiteral("  ")
                + brandColor(kBrandColors[i]).name().toUpper());
    }
}

void paintImages(QPainter& p, const QRect& area)
{
    int x = area.left();
    for (const BrandImage image : kBrandImages) {
        for (const int side : {18, 40}) {
            // Each image is drawn at both sizes, centred on one 40 px band: the 18 px one starts
            // 11 px down. A pair takes 90 px, so a 420 px sheet holds four images.
            const QRectF frame(x, area.top() + (40 - side) / 2.0, side, side);
            paintBrandImage(p, image, frame);
            x += side + 16;
        }
    }
}

void paintSymbols(QPainter& p, const QRect& area)
{
    QStringList names = symbolNames();
    // Sorting makes a symbol's place independent of the order symbolNames answers in. A new name
    // still shifts every symbol after it.
    names.sort();
    const int columns = 9;
    const int cell = area.width() / columns;
    for (int i = 0; i < names.size(); ++i) {
        const QRectF box(area.left() + (i % columns) * cell, area.top() + (i / columns) * 36, 22, 22);
        // The colour alternates by index. With nine columns, an odd number, it also alternates
        // down each column, giving a checkerboard.
        paintSymbol(p, names[i], box, brandColor(i % 2 ? BrandColor::Brand : BrandColor::Ink));
    }
}

// A plain text label, as the small text buttons of the views use with the plain pointer style.
class TextButtonLabel final : public ButtonLabel
{
public:
    explicit TextButtonLabel(QString text)
        : m_text(std::move(text))
    { }
    // Measured with the same font that paint uses; if the two differed, the text would not fit its
    // button.
    QSizeF idealSize() const override
    {
        const QFontMetricsF metrics(font());
        return {metrics.horizontalAdvance(m_text), metrics.height()};
    }
    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setFont(font());
        painter.setPen(brandColor(BrandColor::Brand));
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    static QFont font() { return systemFont(13, QFont::DemiBold); }
    QString m_text;
};

enum class ButtonState {
    normal,
    pressed,
    disabled,
};

// Builds one button in the wanted state. A normal or disabled one is finished at once and comes
// with an empty callback; a pressed one comes with a callback that presses it and answers whether
// it is down.
GalleryView button(std::unique_ptr<ButtonStyle> style, std::unique_ptr<ButtonLabel> label, ButtonState state)
{
    auto widget = std::make_unique<StyledButton>(std::move(style), std::move(label));
    widget->setEnabled(state != ButtonState::disabled);
    // Taken before the widget is moved into the view. The callback uses it, so it must not run
    // after the view's widget is gone.
    StyledButton* raw = widget.get();
    if (state != ButtonState::pressed)
        return {std::move(widget), {}};
    // Pressed once the button is on screen and laid out.
    auto pressed = std::make_shared<bool>(false);
    // The flag is shared, so copies of the callback still send a single press between them. While
    // the button is not visible the answer is false, and the callback has to be called again.
    return {std::move(widget), [raw, pressed] {
                if (!*pressed && raw->isVisible()) {
                    const QPointF centre = QRectF(raw->rect()).center();
                    // No release follows, which is what keeps the button down. sendEvent delivers
                    // the press before it returns, so the same call can already answer true.
                    QMouseEvent press(QEvent::MouseButtonPress, centre, raw->mapToGlobal(centre), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(raw, &press);
                    *pressed = true;
                }
                return *pressed && raw->isDown();
            }};
}

// Long enough to need several lines in a 320 px banner.
const QString kLongMessage = QStringLiteral(
    "Vantrel couldn’t reach its DNS filter service. Make sure protection is on, then try again. If this keeps "
    "happening, restart this computer and open Vantrel AI Blocker again.");

} // namespace

// Adds the entries in two groups, "tokens" and "brand". Each lambda builds a new widget every time
// it runs, so no widget is shared between views.
void registerBrandStates(GalleryRegistry& registry)
{
    const QString tokens = QStringLiteral("tokens");
    // 168 px is three rows of 56, room for nine colours; a tenth needs a taller sheet.
    registry.add(tokens, QStringLiteral("colours"), 420, [] {
        return GalleryView {std::make_unique<TokenSheet>(168, paintColours), {}};
    });
    registry.add(tokens, QStringLiteral("images"), 420, [] {
        return GalleryView {std::make_unique<TokenSheet>(40, paintImages), {}};
    });
    // Three rows of nine columns hold 27 symbols. The height has to grow with a 28th.
    registry.add(tokens, QStringLiteral("symbols"), 420, [] {
        return GalleryView {std::make_unique<TokenSheet>(36 * 3, paintSymbols), {}};
    });

    const QString brand = QStringLiteral("brand");
    // The last three numbers go to BrandWordmark in this order; the width belongs to the gallery
    // entry.
    struct Wordmark
    {
        const char* name;
        int width;
        double title, mark, spacing;
    };
    // The last three share the sizes 26, 40 and 8 and differ only in width, so 320, 250 and 180 px
    // show the same wordmark with less and less room.
    for (const Wordmark w :
        {Wordmark {"wordmark-linked-header", 320, 20, 26, 6}, Wordmark {"wordmark-not-linked-header", 320, 26, 40, 8},
            Wordmark {"wordmark-shrunk", 250, 26, 40, 8}, Wordmark {"wordmark-truncated", 180, 26, 40, 8}}) {
        // Captured by value, because the loop variable is gone once the loop has moved on.
        registry.add(brand, QString::fromUtf8(w.name), w.width, [w] {
            return GalleryView {
                std::unique_ptr<QWidget>(AppResetTapModifier::apply(new BrandWordmark(w.title, w.mark, w.spacing))),
                {}};
        });
    }

    const QString primary = QStringLiteral("Turn on protection");
    const QString secondary = QStringLiteral("Not now");
    // The name is a suffix: "-pressed" gives "primary-button-pressed", and the empty one leaves
    // the plain "primary-button".
    struct Button
    {
        const char* name;
        ButtonState state;
    };
    for (const Button b : {Button {"", ButtonState::normal}, Button {"-pressed", ButtonState::pressed},
             Button {"-disabled", ButtonState::disabled}}) {
        const QString suffix = QString::fromUtf8(b.name);
        // Style and label are made inside the lambda because button takes ownership of both, so
        // each run needs a new pair.
        registry.add(brand, QStringLiteral("primary-button") + suffix, 320,
            [=] { return button(std::make_unique<PressableButtonStyle>(), primaryButtonLabel(primary), b.state); });
        registry.add(brand, QStringLiteral("secondary-button") + suffix, 320,
            [=] { return button(std::make_unique<PressableButtonStyle>(), secondaryButtonLabel(secondary), b.state); });
        // The plain style has no disabled entry, which makes eight button entries in all.
        if (b.state != ButtonState::disabled) {
            registry.add(brand, QStringLiteral("plain-pointer-button") + suffix, 320, [=] {
                return button(std::make_unique<PlainPointerButtonStyle>(),
                    std::make_unique<TextButtonLabel>(QStringLiteral("Show all requests")), b.state);
            });
        }
    }

    registry.add(brand, QStringLiteral("notice-banner-with-title"), 320, [] {
        return GalleryView {std::make_unique<NoticeBanner>(QStringLiteral("Protection is off"),
                                QStringLiteral("Vantrel couldn’t start its filter.")),
            {}};
    });
    // The title is std::nullopt, not an empty string, to show the banner without one.
    registry.add(brand, QStringLiteral("notice-banner-message-only"), 320, [] {
        return GalleryView {std::make_unique<NoticeBanner>(
                                std::nullopt, QStringLiteral("An administrator must approve switching accounts.")),
            {}};
    });
    registry.add(brand, QStringLiteral("notice-banner-long-message"), 320, [] {
        return GalleryView {
            std::make_unique<NoticeBanner>(QStringLiteral("Couldn’t reach the extension"), kLongMessage), {}};
    });
}

} // namespace vantrel::gallery
