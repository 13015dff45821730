#pragma once

#include <QStringList>

namespace vantrel {

// Which DNS queries the tunnel takes: those for the match domains (and names below them) go to `servers`.
struct DNSSettings
{
    QStringList servers;
    QStringList matchDomains;
    // The match domains only route queries; they are never appended to short names.
    bool matchDomainsNoSearch = false;

    bool operator==(const DNSSettings&) const = default;
};

} // namespace vantrel
