#pragma once

#include "agent/session/styled_text.h"

namespace vantrel {

// Whether the AI-service catalog is still being fetched, is held, or failed to arrive.
enum class CatalogLoadState { loading, ready, failed };

// The text shown in the failed state, with the support address as a mail link.
StyledText catalogLoadFailureMessage();

} // namespace vantrel
