#pragma once

#include <QMenu>

#include <functional>
#include <optional>

namespace vantrel {

// A menu drawn as the popover is: a rounded `Surface` panel outlined in `Border`, its items in the system
// font in `Ink`, the item under the pointer on a `Brand` highlight. It follows the appearance. Where no
// compositing manager runs, its corners are square, so that nothing of it is left transparent. Given an
// anchor, it opens attached to it (below, or above when the anchor sits at the bottom of the screen)
// wherever it was asked to pop up; without one, or while the anchor is unknown, where it was asked.
class BrandMenu : public QMenu
{
    Q_OBJECT

public:
    using Anchor = std::function<std::optional<QRect>()>;

    explicit BrandMenu(QWidget* parent = nullptr);

    void setAnchor(Anchor anchor) { m_anchor = std::move(anchor); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyStyle();

    Anchor m_anchor;
};

} // namespace vantrel
