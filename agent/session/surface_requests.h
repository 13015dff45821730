#pragma once

#include "agent/session/entitlement_gate.h"

#include <QObject>

namespace vantrel {

// The signal between whoever wants the agent brought forward (a launch or reopen by the user) and the
// tray label that brings a surface up. Several raises before the label reacts are served once.
// Main thread only.
class SurfaceRequests final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)

public:
    enum class Surface { popover, onboarding };

    SurfaceRequests() = default;

    // The process's one instance, made on first use.
    static SurfaceRequests& shared();

    int generation() const { return m_generation; }
    bool isPending() const { return m_isPending; }

    // Marks a request pending, then announces it through `generation`.
    void raise();
    // Whether a request was pending; clears it in the same step.
    bool takePending();

    // The surface that serves a request: the popover while no link is shown and the agent leads with it,
    // or while an unlinked computer is being set up from its managed configuration; else onboarding.
    static Surface surfaceFor(
        bool isLinking, EntitlementGate::Destination destination, bool isLinked, bool isProvisioning);

signals:
    void generationChanged();

private:
    int m_generation = 0;
    bool m_isPending = false;
};

} // namespace vantrel
