#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace vantrel {

// The agent's windows by identifier, and its presence in the task switcher. The program entry declares
// the windows and installs the presence switch; views open and dismiss windows by identifier only.
// Main thread only.
class AppScenes final
{
public:
    static inline const QString kOnboardingWindow = QStringLiteral("onboarding");

    using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

    static AppScenes& shared();

    void declareWindow(const QString& id, WindowFactory make);
    // Shows the window, made afresh when none is open, and brings it to the front.
    void openWindow(const QString& id);
    // Closes the window; its widget is deleted once closed.
    void dismissWindow(const QString& id);
    // Called after the user closed the window (its close button, the desktop's close), not a dismissal.
    void setClosedByUser(const QString& id, std::function<void()> closed);
    // The open window, or null.
    QWidget* window(const QString& id) const;

    // Called with true while a window that needs a task-switcher entry is shown, false when it goes.
    void setDockPresence(std::function<void(bool visible)> apply) { m_dockPresence = std::move(apply); }
    void setDockVisible(bool visible);

private:
    struct Scene
    {
        WindowFactory make;
        QPointer<QWidget> window;
        std::function<void()> closedByUser;
        bool dismissing = false;
    };

    void watchClose(Scene& scene);

    std::map<QString, Scene> m_scenes;
    std::function<void(bool)> m_dockPresence;
};

} // namespace vantrel
