#pragma once

#include <QWidget>

#include <memory>

namespace vantrel {

class AppSession;

// The onboarding window kept in step with `session`, which outlives it; the program declares it with
// AppScenes under AppScenes::kOnboardingWindow.
std::unique_ptr<QWidget> makeOnboardingWindow(AppSession& session);

} // namespace vantrel
