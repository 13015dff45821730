/*
 * Keeps a pending flag and a counter for requests to show a surface, and picks that surface; the
 * flag is set before the signal, so directly connected slots see it.
 */
#include "agent/session/surface_requests.h"

namespace vantrel {

SurfaceRequests& SurfaceRequests::shared()
{
    static auto* requests = new SurfaceRequests;
    return *requests;
}

void SurfaceRequests::raise()
{
    m_isPending = true;
    ++m_generation;
    emit generationChanged();
}

bool SurfaceRequests::takePending()
{
    // After three raises the first call returns true, the next false.
    return std::exchange(m_isPending, false);
}

SurfaceRequests::Surface SurfaceRequests::surfaceFor(
    bool isLinking, EntitlementGate::Destination destination, bool isLinked, bool isProvisioning)
{
    if (!isLinking && (destination == EntitlementGate::Destination::main || (!isLinked && isProvisioning)))
        return Surface::popover;
    return Surface::onboarding;
}

} // namespace vantrel
