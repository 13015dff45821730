/*
 * Connects the onboarding window to the session: the session's values go in through setInputs, and
 * a link request from the link wall goes back through startLinking. The window receives factories,
 * not finished screens, so each screen is built when the switcher needs it. The lambdas hold the
 * session by reference.
 */
#include "agent/views/linking/onboarding_scene.h"

#include "agent/session/app_session.h"
#include "agent/views/linking/link_wall_page.h"
#include "agent/views/linking/onboarding_window.h"
#include "agent/views/linking/session_link_pro_view.h"
#include "agent/views/linking/splash_carousel_view.h"
#include "agent/views/popover/managed_enrollment_notice.h"

namespace vantrel {

namespace {

OnboardingWindowInputs onboardingWindowInputs(const AppSession& session)
{
    return {
        session.destination(), session.isLinking(), session.isLinked(), session.managedEnrollment().isProvisioning()};
}

// Answers whether the session asks for the link wall, and clears the request so that only one carousel
// opens there.
bool takeLinkWallRequest(AppSession& session)
{
    if (!session.opensAtLinkWall())
        return false;
    // Cleared on reading, so a carousel built after a later link attempt starts at its beginning
    // again unless a new request was set.
    session.setOpensAtLinkWall(false);
    return true;
}

QWidget* makeCarousel(AppSession& session)
{
    auto* notice = new ManagedEnrollmentNotice(session.managedEnrollment().phase());
    bindManagedEnrollmentNotice(*notice, session);
    auto* linkWall = new LinkWallPage(notice);
    // The page is also the connection's context, so the connection ends with it.
    QObject::connect(linkWall, &LinkWallPage::linkRequested, linkWall, [&session] { session.startLinking(); });
    return new SplashCarouselView([&session] { return takeLinkWallRequest(session); }, linkWall);
}

} // namespace

std::unique_ptr<QWidget> makeOnboardingWindow(AppSession& session)
{
    auto window = std::make_unique<OnboardingWindow>(
        onboardingWindowInputs(session), [&session] { return new SessionLinkProView(session); },
        [&session] { return makeCarousel(session); });
    OnboardingWindow* raw = window.get();
    // Reads all the values afresh whichever signal fired; setInputs drops a set that equals the
    // last one.
    const auto follow = [raw, &session] { raw->setInputs(onboardingWindowInputs(session)); };
    for (const auto signal : {&AppSession::destinationChanged, &AppSession::isLinkingChanged,
             &AppSession::isLinkedChanged, &AppSession::managedEnrollmentChanged})
        QObject::connect(&session, signal, raw, follow);
    return window;
}

} // namespace vantrel
