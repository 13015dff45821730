#pragma once

#include "core/ai_vendor.h"
#include "core/hostname_policy.h"
#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"
#include "core/organization_settings.h"
#include "core/policy_evaluation.h"
#include "platform/defaults/defaults_suite.h"

#include <QDateTime>
#include <QList>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace vantrel {

// The cached inputs of the blocking decision, as the app-group suite holds them.
struct PolicySnapshot
{
    QList<AiVendor> vendors;
    QList<HostnamePolicy> policies;
    OrganizationSettings settings = defaultOrganizationSettings();
};

// A key that is missing or no longer decodes gives the empty list or the default settings.
PolicySnapshot loadPolicySnapshot(const DefaultsSuite* suite);

// The three device API reads; each gives none on any failure and never raises. `cancel` stops the
// request, never a token refresh already sent.
QCoro::Task<std::optional<QList<AiVendor>>> fetchVendors(CancelToken cancel = {});
// Sends nothing and gives none while the process holds no tokens; a null "data" gives none.
QCoro::Task<std::optional<QList<HostnamePolicy>>> fetchPolicies(
    CancelToken cancel = {}, Clock* clock = &Clock::system());
QCoro::Task<std::optional<OrganizationSettings>> fetchOrganizationSettings(
    CancelToken cancel = {}, Clock* clock = &Clock::system());

// Fetches catalog, policies and settings at the same time, stores what arrived over the cache, and
// evaluates the result, which stores "matchDomains". An empty catalog answer does not replace the cached
// one; policies are taken only while the process still holds tokens after the fetches. Without a suite
// nothing is read or stored. Never raises.
QCoro::Task<PolicyEvaluation> syncPolicies(
    QDateTime now, std::shared_ptr<DefaultsSuite> suite, CancelToken cancel = {}, Clock* clock = &Clock::system());

} // namespace vantrel
