#pragma once

#include "agent/session/entitlement_gate.h"
#include "agent/session/surface_requests.h"

#include <QObject>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <tuple>

namespace vantrel {

class AppSession;

// What the tray item reads of the session to decide which surface to bring up.
struct SurfaceInputs
{
    bool isLinking = false;
    EntitlementGate::Destination destination = EntitlementGate::Destination::onboarding;
    bool isLinked = false;
    bool isProvisioning = false;
    bool opensAtLinkWall = false;

    bool operator==(const SurfaceInputs&) const = default;

    static SurfaceInputs of(const AppSession& session);
};

// The onboarding window must be on screen: a link is in progress, or the agent leads with onboarding and
// no managed set-up of an unlinked computer is under way.
bool needsOnboarding(const SurfaceInputs& inputs);

// The tray item's duties besides drawing: it brings up the onboarding window whenever the session asks
// for it, and serves surface requests with the onboarding window or, after a short pause, the popover.
class MenuBarLabel final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPopoverDelay {300};

    struct Hooks
    {
        std::function<SurfaceInputs()> inputs;
        std::function<void()> openPopover;
        // Opens the onboarding window and brings the agent to the front.
        std::function<void()> openOnboarding;
        bool uninstallMode = false;
    };

    MenuBarLabel(SurfaceRequests& requests, Hooks hooks, QObject* parent = nullptr);

    // The first showing: serves what is already asked for; later changes arrive through `inputsChanged`.
    void appear();
    // The session changed; onboarding is reconsidered when its reasons changed.
    void inputsChanged();

    void presentOnboardingIfNeeded();
    void handleSurfaceRequest();

private:
    // Onboarding is reconsidered on a change of these, not of every input.
    static std::tuple<EntitlementGate::Destination, bool, bool> watched(const SurfaceInputs& inputs);

    QCoro::Task<> openPopoverAfterDelay();

    SurfaceRequests& m_requests;
    Hooks m_hooks;
    std::optional<std::tuple<EntitlementGate::Destination, bool, bool>> m_watched;
};

} // namespace vantrel
