#pragma once

namespace vantrel::EntitlementGate {

// The surface the agent leads with: the onboarding window or the tray popover.
enum class Destination { onboarding, main };

} // namespace vantrel::EntitlementGate
