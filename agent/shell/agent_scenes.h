#pragma once

#include <QObject>
#include <QWidget>

#include <memory>

namespace vantrel {

class AppSession;

// The agent's two scenes, both given the one session: the tray item with its popover and menus, and the
// onboarding window.
std::unique_ptr<QObject> makeMenuBarScene(AppSession& session);
std::unique_ptr<QWidget> makeOnboardingScene(AppSession& session);

} // namespace vantrel
