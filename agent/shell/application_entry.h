#pragma once

namespace vantrel {

// The application entry the package installs in /usr/share/applications, and its icon: how desktops without
// a tray find the agent and open it again. Also the name the agent's windows give, so that desktops show them
// under that entry.
inline constexpr char kApplicationEntryName[] = "ai.vantrel.Vantrel-Desktop-Agent";

} // namespace vantrel
