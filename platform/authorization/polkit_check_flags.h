#pragma once

#include <QtGlobal>

namespace vantrel {

// CheckAuthorization's flags: answer from what is held, or let polkit ask the subject's user for an
// administrator first.
inline constexpr quint32 kPolkitNoUserInteraction = 0x0;
inline constexpr quint32 kPolkitAllowUserInteraction = 0x1;

} // namespace vantrel
