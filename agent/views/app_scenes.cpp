#include "agent/views/app_scenes.h"

namespace vantrel {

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
        scene.window = made.release();
    }
    scene.window->show();
    scene.window->raise();
    scene.window->activateWindow();
}

void AppScenes::dismissWindow(const QString& id)
{
    const auto found = m_scenes.find(id);
    if (found != m_scenes.end() && found->second.window)
        found->second.window->close();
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
