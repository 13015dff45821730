#pragma once

#include "core/ai_vendor.h"

#include <QList>
#include <QStringList>

namespace vantrel {

// The number of `vendors` with at least one host that `matchDomains`, the blocked names of an evaluation,
// block: a host is blocked when it is one of those names or lies under one. Conditional hosts count while
// the evaluation blocks them.
int blockedVendorCount(const QList<AiVendor>& vendors, const QStringList& matchDomains);

} // namespace vantrel
