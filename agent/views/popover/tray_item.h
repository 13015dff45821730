#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace vantrel {

// The agent's item in the desktop's tray, whichever kind of tray the desktop runs, if any. Main thread.
class TrayItem : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Offers the item to the desktop, for the life of the process: a tray that appears later shows it too.
    virtual void show() = 0;
    // A tray shows the item now.
    virtual bool isShown() const = 0;
    // The icon's place on the screen, when the tray tells it.
    virtual std::optional<QRect> geometry() const = 0;

signals:
    void shownChanged();
    // A click on the item or its activation from the keyboard; `at` is the place the tray named, if it did.
    void activated(std::optional<QPoint> at);
    // A right click, where the tray leaves the menu to the agent.
    void contextMenuRequested(std::optional<QPoint> at);
};

} // namespace vantrel
