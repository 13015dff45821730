/*
 * Decides from a snapshot of the session whether to open the onboarding window or the popover, and
 * calls the matching hook. Two paths lead there: changed inputs, which can only open onboarding,
 * and surface requests, which can open either. `appear` has to run before `inputsChanged` has any
 * effect.
 */
#include "agent/views/popover/menu_bar_label.h"

#include "agent/session/app_session.h"
#include "agent/session/managed_enrollment_coordinator.h"
#include "agent/views/view_environment.h"

#include <QPointer>

namespace vantrel {

SurfaceInputs SurfaceInputs::of(const AppSession& session)
{
    // Filled by position, so the order must follow the fields of `SurfaceInputs`; swapped bools
    // would still compile.
    return {session.isLinking(), session.destination(), session.isLinked(),
        session.managedEnrollment().isProvisioning(), session.opensAtLinkWall()};
}

bool needsOnboarding(const SurfaceInputs& inputs)
{
    // An unlinked computer being provisioned gives false even when the destination is onboarding;
    // once it is linked, the same destination gives true.
    return inputs.isLinking
        || (inputs.destination == EntitlementGate::Destination::onboarding
            && (inputs.isLinked || !inputs.isProvisioning));
}

MenuBarLabel::MenuBarLabel(SurfaceRequests& requests, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_requests(requests)
    , m_hooks(std::move(hooks))
{
    // Queued, so that several raises in one turn of the event loop bring up one surface.
    connect(&m_requests, &SurfaceRequests::generationChanged, this, &MenuBarLabel::handleSurfaceRequest,
        Qt::QueuedConnection);
}

std::tuple<EntitlementGate::Destination, bool, bool> MenuBarLabel::watched(const SurfaceInputs& inputs)
{
    // `isLinking` is left out, so a change in it alone does not bring up onboarding through
    // `inputsChanged`.
    return {inputs.destination, inputs.opensAtLinkWall, !inputs.isLinked && inputs.isProvisioning};
}

void MenuBarLabel::appear()
{
    // Recorded first, as the baseline that later changes are compared with.
    m_watched = watched(m_hooks.inputs());
    presentOnboardingIfNeeded();
    handleSurfaceRequest();
}

void MenuBarLabel::inputsChanged()
{
    if (!m_watched)
        return;
    const auto now = watched(m_hooks.inputs());
    // Stores the new values and compares the old ones in one step.
    if (std::exchange(m_watched, now) != now)
        presentOnboardingIfNeeded();
}

void MenuBarLabel::presentOnboardingIfNeeded()
{
    if (m_hooks.uninstallMode)
        return;
    if (needsOnboarding(m_hooks.inputs()))
        m_hooks.openOnboarding();
}

void MenuBarLabel::handleSurfaceRequest()
{
    // In uninstall mode the request is not even taken.
    if (m_hooks.uninstallMode || !m_requests.takePending())
        return;
    const SurfaceInputs inputs = m_hooks.inputs();
    if (SurfaceRequests::surfaceFor(inputs.isLinking, inputs.destination, inputs.isLinked, inputs.isProvisioning)
        == SurfaceRequests::Surface::popover)
        openPopoverAfterDelay();
    else
        m_hooks.openOnboarding();
}

QCoro::Task<> MenuBarLabel::openPopoverAfterDelay()
{
    // Not cancelled by anything but the label going away.
    const QPointer<MenuBarLabel> self(this);
    co_await ViewEnvironment::current().clock().sleep(kPopoverDelay);
    // The label may have been destroyed during the sleep, so members are reached only through the
    // guarded pointer.
    if (self)
        self->m_hooks.openPopover();
}

} // namespace vantrel
