/*
 * Draws the two tiles of the stage with plain painter calls, taking every look from levels and
 * changes held in small value structs. Both tiles start with paintTile for the card and header,
 * then place their content from contentTop downwards: one a column of rows with a badge over its
 * top edge, the other a request card that trades places with an empty message. Heights are
 * computed by separate functions that repeat the spacing used while painting, so the two sides
 * have to be changed together. Things that fade or pop are drawn inside a LayerScope that lasts
 * until its block ends.
 */
#include "agent/views/linking/pro_control_tiles.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/symbols.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr double kPadding = 12;
constexpr double kSpacing = 8;
constexpr double kRowSpacing = 6;
constexpr double kHeaderPoints = 11;
constexpr double kCardTopPadding = 4;
constexpr double kCardPadding = 8;
constexpr double kButtonHeight = 22;

QFont headerFont()
{
    QFont font = systemFont(kHeaderPoints, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

// Measured on a sample letter, so the header takes the same height whatever the title says.
double headerHeight()
{
    return std::max(symbolSide(kHeaderPoints), textSize(headerFont(), QStringLiteral("A")).height());
}

// The tiles' shared chrome: a `Surface` card with a soft shadow whose outline turns `Brand` with `lit`,
// and the header with its symbol and upper-cased title.
void paintTile(QPainter& painter, const QRectF& frame, double lit, const QString& symbol, const QString& title)
{
    const QPainterPath shape = continuousRoundedRect(frame, 16);
    // The shadow goes down before the card, so that the card's fill lies over it.
    paintShadow(painter, shape, {black(0.08), 14, {0, 8}});
    fillAndStroke(painter, shape, brandColor(BrandColor::Surface),
        mixColor(brandColor(BrandColor::Border), brandColor(BrandColor::Brand, 0.6), lit));
    const QColor foreground = mixColor(brandColor(BrandColor::InkMuted), brandColor(BrandColor::Brand), lit);
    const double side = symbolSide(kHeaderPoints);
    const double left = frame.left() + kPadding;
    // Symbol and title share this middle line, so they stay aligned even when one is taller than
    // the other.
    const double middle = frame.top() + kPadding + headerHeight() / 2;
    paintSymbolAt(painter, symbol, {left + side / 2, middle}, kHeaderPoints, foreground);
    paintTextLine(painter, title.toUpper(), headerFont(), left + side + 6, middle, foreground);
}

// Both idealHeight methods add up these same terms, so a change here must be made there too.
double contentTop(const QRectF& frame)
{
    return frame.top() + kPadding + headerHeight() + kSpacing;
}

void paintCentredText(QPainter& painter, const QString& text, const QFont& font, QPointF centre, const QColor& color)
{
    // paintTextLine is given a left edge and a vertical middle, so only the horizontal position
    // has to be shifted by half the text's width.
    paintTextLine(painter, text, font, centre.x() - textSize(font, text).width() / 2, centre.y(), color);
}

// There is no default case, so compilers that warn about unhandled enum values point here when a
// state is added. The return after the switch gives an invalid colour for a value outside the
// enum.
QColor rowFill(PlanRowState state)
{
    switch (state) {
    case PlanRowState::pending:
        return brandColor(BrandColor::Canvas);
    case PlanRowState::blocked:
        return brandColor(BrandColor::Brand, 0.1);
    case PlanRowState::allowed:
        return brandColor(BrandColor::Success, 0.1);
    }
    return {};
}

// The outline uses the same hue as the fill at a higher opacity, 0.4 against 0.1 for a blocked
// row, so the edge stands out from the tint.
QColor rowOutline(PlanRowState state)
{
    switch (state) {
    case PlanRowState::pending:
        return brandColor(BrandColor::Border);
    case PlanRowState::blocked:
        return brandColor(BrandColor::Brand, 0.4);
    case PlanRowState::allowed:
        return brandColor(BrandColor::Success, 0.5);
    }
    return {};
}

// A pending icon is muted and half transparent; the other two states take their full colour.
QColor rowIcon(PlanRowState state)
{
    switch (state) {
    case PlanRowState::pending:
        return brandColor(BrandColor::InkMuted, 0.5);
    case PlanRowState::blocked:
        return brandColor(BrandColor::Brand);
    case PlanRowState::allowed:
        return brandColor(BrandColor::Success);
    }
    return {};
}

QFont requestNameFont()
{
    return systemFont(11, QFont::DemiBold);
}

QFont requestDurationFont()
{
    return systemFont(9);
}

// The 16 is the side of the avatar beside the two text lines, so small fonts cannot make the
// request lower than the avatar. The 1 is the gap between the lines and is repeated where they are
// painted.
double requestHeight()
{
    return std::max(16.0,
        textSize(requestNameFont(), QStringLiteral("Gemini")).height() + 1
            + textSize(requestDurationFont(), QStringLiteral("1 hour")).height());
}

// From the top: padding, request, gap, Approve, a gap of 6, Deny and padding. The fixed parts come
// to 8 + 8 + 22 + 6 + 22 + 8 = 74, so with a request of at least 16 the card is never lower than
// 90.
double cardHeight()
{
    return kCardPadding + requestHeight() + kSpacing + kButtonHeight + 6 + kButtonHeight + kCardPadding;
}

void paintApproveLabel(QPainter& painter, bool approved, const QRectF& button)
{
    const QFont font = systemFont(10, QFont::Bold);
    const QColor foreground = brandColor(BrandColor::OnBrand);
    if (!approved) {
        paintCentredText(painter, QStringLiteral("Approve"), font, button.center(), foreground);
        return;
    }
    constexpr double kCheckPoints = 8;
    const QString text = QStringLiteral("Approved");
    const double side = symbolSide(kCheckPoints);
    // Check mark, gap of 3 and text are centred as one group, so the text alone sits right of the
    // button's centre.
    const double left = button.center().x() - (side + 3 + textSize(font, text).width()) / 2;
    paintSymbolAt(
        painter, QStringLiteral("checkmark"), {left + side / 2, button.center().y()}, kCheckPoints, foreground);
    paintTextLine(painter, text, font, left + side + 3, button.center().y(), foreground);
}

} // namespace

void PlanRow::paint(QPainter& painter, const QRectF& frame) const
{
    const double t = state.progress;
    // Gives how far the row is in state s, judged at both ends of the change; a state that is at
    // neither end stays at 0.
    const auto in = [&](PlanRowState s) { return state.level([s](PlanRowState p) { return p == s; }); };
    fillAndStroke(painter, continuousRoundedRect(frame, 7), mixColor(rowFill(state.from), rowFill(state.to), t),
        mixColor(rowOutline(state.from), rowOutline(state.to), t));

    constexpr double kInset = 8;
    constexpr double kIconPoints = 11;
    const double middle = frame.center().y();
    // The icon is centred in a slot 14 wide after the inset, which is why the name below starts at
    // 8 + 14 + 6 = 28 from the left edge.
    const QPointF icon(frame.left() + kInset + 7, middle);
    const QColor iconColour = mixColor(rowIcon(state.from), rowIcon(state.to), t);
    const struct
    {
        const char* symbol;
        PlanRowState state;
    } icons[] = {{"shield", PlanRowState::pending}, {"xmark.shield.fill", PlanRowState::blocked},
        {"checkmark.shield.fill", PlanRowState::allowed}};
    // The three icons lie on the same spot and differ in opacity, so the outgoing one fades while
    // the incoming one appears. They share one blended colour, which keeps the hue continuous
    // during the swap.
    for (const auto& i : icons) {
        const LayerScope layer(painter, icon, 1, in(i.state));
        paintSymbolAt(painter, QString::fromLatin1(i.symbol), icon, kIconPoints, iconColour);
    }
    // The name darkens as the row leaves pending and then keeps its colour, because going from
    // blocked to allowed does not touch the pending level.
    paintTextLine(painter, name, systemFont(11, QFont::Medium), frame.left() + kInset + 14 + 6, middle,
        mixColor(brandColor(BrandColor::InkMuted), brandColor(BrandColor::Ink), 1 - in(PlanRowState::pending)));

    const double allowed = in(PlanRowState::allowed);
    // Skips measuring and painting the badge for rows that are not allowed at all.
    if (allowed <= 0)
        return;
    const QFont font = systemFont(9, QFont::Bold);
    const QString text = QStringLiteral("1h");
    const QSizeF label = textSize(font, text);
    const QSizeF badge(label.width() + 2 * 5, label.height() + 2 * 2);
    // Placed from the right edge, so a wider label grows towards the name and the right margin
    // stays the same.
    const QPointF centre(frame.right() - kInset - badge.width() / 2, middle);
    const LayerScope layer(painter, centre, mix(0.01, 1, allowed), allowed);
    painter.fillPath(capsule(centredRect(centre, badge)), brandColor(BrandColor::Success, 0.14));
    paintCentredText(painter, text, font, centre, brandColor(BrandColor::Success));
}

// Measured with the same text, font and paddings that paint uses. If one changes without the
// other, the label no longer fits its capsule.
QSizeF ApprovalBadge::size()
{
    const QSizeF text = textSize(systemFont(10, QFont::Bold), QStringLiteral("Approved · 1h"));
    const double side = symbolSide(10);
    return {8 + side + 4 + text.width() + 8, std::max(side, text.height()) + 2 * 5};
}

void ApprovalBadge::paint(QPainter& painter, QPointF centre) const
{
    const QRectF frame = centredRect(centre, size());
    const QPainterPath shape = capsule(frame);
    paintShadow(painter, shape, {brandColor(BrandColor::Success, 0.4), 8, {0, 3}});
    painter.fillPath(shape, brandColor(BrandColor::Success));
    const QColor foreground = brandColor(BrandColor::OnBrand);
    const double side = symbolSide(10);
    paintSymbolAt(painter, QStringLiteral("person.crop.circle.badge.checkmark"),
        {frame.left() + 8 + side / 2, centre.y()}, 10, foreground);
    paintTextLine(painter, QStringLiteral("Approved · 1h"), systemFont(10, QFont::Bold), frame.left() + 8 + side + 4,
        centre.y(), foreground);
}

// Four rows take 4 * 24 + 3 * 6 = 114. With no rows the sum would be -6, which the maximum raises
// to 0.
double PlanTile::idealHeight() const
{
    const auto count = double(std::min<std::size_t>(rows.size(), std::size_t(kServices.size())));
    const double rowsHeight = std::max(0.0, count * PlanRow::kHeight + (count - 1) * kRowSpacing);
    return kPadding + headerHeight() + kSpacing + rowsHeight + kPadding;
}

void PlanTile::paint(QPainter& painter, const QRectF& frame) const
{
    paintTile(painter, frame, active, symbol, title);
    double y = contentTop(frame);
    // The shorter of the two lists sets the count, so neither index can run past its end.
    const std::size_t count = std::min<std::size_t>(rows.size(), std::size_t(kServices.size()));
    for (std::size_t i = 0; i < count; ++i) {
        PlanRow {kServices[qsizetype(i)], rows[i]}.paint(
            painter, {frame.left() + kPadding, y, frame.width() - 2 * kPadding, PlanRow::kHeight});
        y += PlanRow::kHeight + kRowSpacing;
    }

    const ApprovalBadge badge;
    // The badge's top edge sits 14 above the tile, in the room the stage keeps free there. It is
    // painted last so that it covers the tile's upper edge.
    const QPointF centre(frame.center().x(), frame.top() - 14 + ApprovalBadge::size().height() / 2);
    const LayerScope layer(painter, centre, mix(0.3, 1, showsApproval), showsApproval);
    badge.paint(painter, centre);
}

// This must mirror the layout in paint: the extra 4 above the card is added here and to the top of
// the card's area there.
double ApproverTile::idealHeight()
{
    return kPadding + headerHeight() + kSpacing + kCardTopPadding + cardHeight() + kPadding;
}

void ApproverTile::paint(QPainter& painter, const QRectF& frame) const
{
    paintTile(painter, frame, showsRequest, QStringLiteral("person.crop.circle.fill"), QStringLiteral("Approver"));

    // The card is centred in the space below the header, whether or not it shows.
    const QRectF area(frame.left() + kPadding, contentTop(frame) + kCardTopPadding, frame.width() - 2 * kPadding,
        frame.bottom() - kPadding - contentTop(frame) - kCardTopPadding);
    // If the tile is stretched to match a taller neighbour, half of the extra height goes above
    // the card and half below.
    const QRectF card(area.left(), area.center().y() - cardHeight() / 2, area.width(), cardHeight());
    const double isApproved = approved.level([](bool a) { return a; });
    {
        // The block ends this layer before the empty message is drawn; otherwise the message would
        // be scaled and faded together with the card.
        const LayerScope layer(painter, card.center(), mix(0.85, 1, showsRequest), showsRequest);
        fillAndStroke(painter, continuousRoundedRect(card, 10), brandColor(BrandColor::Canvas),
            mixColor(brandColor(BrandColor::Brand, 0.4), brandColor(BrandColor::Success, 0.5), isApproved));

        const QRectF inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
        const double requestMiddle = inner.top() + requestHeight() / 2;
        const QRectF avatar(inner.left(), requestMiddle - 8, 16, 16);
        painter.fillPath(continuousRoundedRect(avatar, 5), brandColor(BrandColor::Brand, 0.12));
        paintCentredText(
            painter, QStringLiteral("G"), systemFont(9, QFont::Bold), avatar.center(), brandColor(BrandColor::Brand));
        const double nameHeight = textSize(requestNameFont(), QStringLiteral("Gemini")).height();
        const double durationHeight = textSize(requestDurationFont(), QStringLiteral("1 hour")).height();
        // Both lines are centred as a pair on the avatar's middle, also when the text is lower
        // than the 16 of the avatar.
        const double textTop = requestMiddle - (nameHeight + 1 + durationHeight) / 2;
        paintTextLine(painter, QStringLiteral("Gemini"), requestNameFont(), avatar.right() + 6,
            textTop + nameHeight / 2, brandColor(BrandColor::Ink));
        paintTextLine(painter, QStringLiteral("1 hour"), requestDurationFont(), avatar.right() + 6,
            textTop + nameHeight + 1 + durationHeight / 2, brandColor(BrandColor::InkMuted));

        const QRectF approve(inner.left(), inner.top() + requestHeight() + kSpacing, inner.width(), kButtonHeight);
        painter.fillPath(continuousRoundedRect(approve, 6),
            mixColor(brandColor(BrandColor::Brand), brandColor(BrandColor::Success), isApproved));
        // The button's colour blends in one fill, but its label has two different layouts, so
        // those are crossfaded instead.
        paintCrossfade(painter, approved, [&](bool shown) { paintApproveLabel(painter, shown, approve); });
        // Deny is Approve's rectangle moved down by a button and the gap of 6 that cardHeight
        // counts. Its colours do not follow the approval.
        const QRectF deny = approve.translated(0, kButtonHeight + 6);
        fillAndStroke(
            painter, continuousRoundedRect(deny, 6), brandColor(BrandColor::Canvas), brandColor(BrandColor::Border));
        paintCentredText(painter, QStringLiteral("Deny"), systemFont(10, QFont::DemiBold), deny.center(),
            brandColor(BrandColor::InkMuted));
    }
    // Its opacity is the reverse of the card's, so the message fades out as the request comes in.
    const LayerScope empty(painter, card.center(), 1, 1 - showsRequest);
    paintCentredText(painter, QStringLiteral("No requests"), systemFont(10, QFont::DemiBold), card.center(),
        brandColor(BrandColor::InkMuted, 0.7));
}

} // namespace vantrel
