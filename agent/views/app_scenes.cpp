/*
 * Each identifier maps to a factory, a callback and at most one open window. Opening builds the
 * widget if none is open, leaves its deletion to Qt and attaches a watch for its close event.
 * Dismissal raises a flag before closing, which is how the watch tells a requested close from the
 * user's.
 */
#include "agent/views/app_scenes.h"

#include <QEvent>

#include <utility>

namespace vantrel {

namespace {

// Calls `closed` when its window first receives a close event.
class CloseWatch final : public QObject
{
public:
    CloseWatch(QWidget* window, std::function<void()> closed)
        : QObject(window)
        , m_closed(std::move(closed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only the first close event counts, and returning false lets the window handle it as
        // usual.
        if (event->type() == QEvent::Close && !std::exchange(m_fired, true))
            m_closed();
        return false;
    }

private:
    std::function<void()> m_closed;
    bool m_fired = false;
};

} // namespace

AppScenes& AppScenes::shared()
{
    static AppScenes scenes;
    return scenes;
}

void AppScenes::declareWindow(const QString& id, WindowFactory make)
{
    m_scenes[id].make = std::move(make);
}

void AppScenes::openWindow(const QString& id)
{
    const auto found = m_scenes.find(id);
    if (found == m_scenes.end())
        return;
    Scene& scene = found->second;
    if (!scene.window) {
        std::unique_ptr<QWidget> made = scene.make();
        made->setAttribute(Qt::WA_DeleteOnClose);
        // The QPointer clears itself when Qt deletes the widget, so the next opening calls the
        // factory again.
        scene.window = made.release();
        scene.dismissing = false;
        watchClose(scene);
    }
    scene.window->show();
    scene.window->raise();
    scene.window->activateWindow();
}

void AppScenes::dismissWindow(const QString& id)
{
    const auto found = m_scenes.find(id);
    if (found == m_scenes.end() || !found->second.window)
        return;
    // Set first, because close() delivers the close event before it returns and the watch reads
    // the flag then.
    found->second.dismissing = true;
    found->second.window->close();
}

void AppScenes::setClosedByUser(const QString& id, std::function<void()> closed)
{
    m_scenes[id].closedByUser = std::move(closed);
}

// A close that no dismissal asked for is the user's. It is answered once the window is gone, so that the
// answer may end the agent.
void AppScenes::watchClose(Scene& scene)
{
    QWidget* window = scene.window;
    // Holding the scene by reference works because map entries keep their address and none is
    // erased. The window owns the watch as its child.
    new CloseWatch(window, [&scene, window] {
        if (scene.dismissing || !scene.closedByUser)
            return;
        QObject::connect(window, &QObject::destroyed, [closed = scene.closedByUser] { closed(); });
    });
}

QWidget* AppScenes::window(const QString& id) const
{
    const auto found = m_scenes.find(id);
    return found == m_scenes.end() ? nullptr : found->second.window.data();
}

void AppScenes::setDockVisible(bool visible)
{
    if (m_dockPresence)
        m_dockPresence(visible);
}

} // namespace vantrel
