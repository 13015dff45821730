/*
 * Counts vendors touched by a list of blocked names: the normalized names go into one set first,
 * then each vendor's hosts and their parent domains are tested against it.
 */
#include "agent/session/blocked_vendor_count.h"

#include "core/host_names.h"

#include <QSet>

#include <algorithm>

namespace vantrel {

namespace {

bool isBlocked(const QString& host, const QSet<QString>& blocked)
{
    const QString name = normalizedHostName(host);
    // Entries go into the set unfiltered, so a host that normalizes to nothing could otherwise
    // match an empty entry.
    if (name.isEmpty())
        return false;
    bool found = blocked.contains(name);
    // A host under a blocked name matches through its parents: with "example.com" in the set,
    // "api.example.com" counts as blocked.
    forEachDotSuffix(
        QStringView(name), [&](QStringView parent) { found = found || blocked.contains(parent.toString()); });
    return found;
}

bool hasBlockedHost(const AiVendor& vendor, const QSet<QString>& blocked)
{
    const auto blockedHost = [&](const QString& host) { return isBlocked(host, blocked); };
    if (blockedHost(vendor.mainDomain) || std::any_of(vendor.hosts.cbegin(), vendor.hosts.cend(), blockedHost))
        return true;
    if (!vendor.conditionalHosts)
        return false;
    return std::any_of(vendor.conditionalHosts->cbegin(), vendor.conditionalHosts->cend(),
        [&](const QStringList& hosts) { return std::any_of(hosts.cbegin(), hosts.cend(), blockedHost); });
}

} // namespace

int blockedVendorCount(const QList<AiVendor>& vendors, const QStringList& matchDomains)
{
    QSet<QString> blocked;
    for (const QString& domain : matchDomains)
        blocked.insert(normalizedHostName(domain));
    return int(std::count_if(
        vendors.cbegin(), vendors.cend(), [&](const AiVendor& vendor) { return hasBlockedHost(vendor, blocked); }));
}

} // namespace vantrel
