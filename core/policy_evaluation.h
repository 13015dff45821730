#pragma once

#include "core/ai_vendor.h"
#include "core/hostname_policy.h"
#include "core/organization_settings.h"
#include "platform/defaults/defaults_suite.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

namespace vantrel {

// One evaluation: its inputs and the sorted blocked domain list it stored.
struct PolicyEvaluation
{
    QList<AiVendor> vendors;
    QList<HostnamePolicy> policies;
    QStringList matchDomains;
    OrganizationSettings settings;
    // Whether `matchDomains` reached the suite.
    bool stored = false;
};

// Block by default: every catalog host and every domain a deny policy names is blocked unless an active
// policy allows it, and a matching deny beats a matching allow. Hosts and patterns are compared in the
// form of `normalizedHostName`: trimmed, lower-cased, international names in their ASCII form and without
// a trailing dot. None of these operations fails.

// An absent or empty expiry never expires; one that does not parse has expired; one equal to `now` has.
bool isPolicyUnexpired(const HostnamePolicy& policy, const QDateTime& now);
bool isActiveAccessGate(const HostnamePolicy& policy, const QDateTime& now, const QString& userId);
QList<HostnamePolicy> activePolicies(
    const QList<HostnamePolicy>& policies, const QDateTime& now, const QString& userId);

// "*" matches every host, "*.d" matches d and every name under it, anything else one host name.
bool hostMatchesPattern(const QString& pattern, const QString& host);

// Of the policies that matched: false when any denies, else true when any allows, else none.
std::optional<bool> policyVerdict(const QList<HostnamePolicy>& matched);

// True when `host` is allowed. Without a decision from the patterns that match the host, the policies
// whose pattern equals the fallback domain decide; without a decision there either, the host is blocked.
bool hostVerdict(
    const QString& host, const std::optional<QString>& fallbackDomain, const QList<HostnamePolicy>& active);

// Ascending names: the blocked catalog hosts and deny-policy domains, and the allowed catalog hosts.
QStringList blockedHostSet(
    const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies, const QString& userId, const QDateTime& now);
QStringList allowedHostSet(
    const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies, const QString& userId, const QDateTime& now);

// Drops each blocked name that is a parent domain of an allowed host, so the allowed host stays reachable.
QStringList pruneMatchDomains(const QStringList& blocked, const QStringList& allowed);

// The whole evaluation; stores the list under "matchDomains" when a suite is given.
PolicyEvaluation computeBlockedHosts(const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies,
    const QDateTime& now, DefaultsSuite* suite, const OrganizationSettings& settings);

} // namespace vantrel
