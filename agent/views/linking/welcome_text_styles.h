#pragma once

#include "agent/views/linking/text_block.h"

namespace vantrel {

// The eyebrow above a welcome heading (shown upper-cased): small, bold, widely tracked, in `Brand`.
TextBlock::Style eyebrowStyle();
// The large bold heading of a welcome page and of the link wall, in `Ink`.
TextBlock::Style headlineStyle();
// The paragraph under a welcome page's heading, in `InkMuted`.
TextBlock::Style welcomeParagraphStyle();

} // namespace vantrel
