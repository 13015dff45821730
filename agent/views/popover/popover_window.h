#pragma once

#include <QRect>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel {

// The frameless window the tray item opens. It closes on a click outside it and on Escape that nothing
// inside it took first.
class PopoverWindow : public QWidget
{
    Q_OBJECT

public:
    // The area a surface that opens at a point must stay within: the available geometry of that point's
    // screen, panels left out.
    using ScreenArea = std::function<QRect(QPoint)>;
    static QRect availableAreaAt(QPoint point);

    // Takes `content`, whose size hint the window follows.
    explicit PopoverWindow(QWidget* content, QWidget* parent = nullptr, ScreenArea area = availableAreaAt);

    // Opens beside `anchor` (the tray icon, or the point the tray named), or in the middle of the screen
    // with the pointer when there is none. It is placed from the size it opens with, and placed again
    // whenever its content changes that size while it is open. An open popover is brought forward where
    // it is.
    void openAt(std::optional<QRect> anchor);
    // A click on the tray icon: closes an open popover, opens a closed one. A click that has just closed it
    // from outside (it landed on the icon) leaves it closed.
    void toggleAt(std::optional<QRect> anchor);

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr std::chrono::milliseconds kReopenGuard {300};

    void settleSize();
    void place();

    ScreenArea m_area;
    std::optional<QRect> m_anchor;
    // Picks the screen when there is no anchor.
    QPoint m_pointer;
    std::optional<std::chrono::milliseconds> m_closedAt;
};

} // namespace vantrel
