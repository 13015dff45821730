#pragma once

#include "agent/views/linking/onboarding_window_state.h"

#include <QWidget>

#include <memory>

namespace vantrel {

class AppSession;

OnboardingWindowInputs onboardingWindowInputs(const AppSession& session);

// Answers whether the session asks for the link wall, and clears the request so that only one carousel
// opens there.
bool takeLinkWallRequest(AppSession& session);

// The onboarding window kept in step with `session`, which outlives it; the program declares it with
// AppScenes under AppScenes::kOnboardingWindow.
std::unique_ptr<QWidget> makeOnboardingWindow(AppSession& session);

} // namespace vantrel
