#pragma once

#include <QRect>
#include <QWidget>

#include <chrono>
#include <optional>

namespace vantrel {

// The frameless window the tray item opens. It closes on a click outside it and on Escape that nothing
// inside it took first.
class PopoverWindow : public QWidget
{
    Q_OBJECT

public:
    // Takes `content`, whose size hint the window follows.
    explicit PopoverWindow(QWidget* content, QWidget* parent = nullptr);

    // Opens next to the tray icon, or at the pointer when the tray gives no geometry. An open popover is
    // brought forward where it is.
    void openAt(std::optional<QRect> trayIcon);
    // A click on the tray icon: closes an open popover, opens a closed one. A click that has just closed it
    // from outside (it landed on the icon) leaves it closed.
    void toggleAt(std::optional<QRect> trayIcon);

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr std::chrono::milliseconds kReopenGuard {300};

    std::optional<std::chrono::milliseconds> m_closedAt;
};

} // namespace vantrel
