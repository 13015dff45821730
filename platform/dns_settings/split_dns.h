#pragma once

#include "platform/dns_settings/dns_settings.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace vantrel {

// Routes the DNS queries for some domains to servers reached over one link, leaving every other query
// where it went before.
class SplitDns
{
public:
    virtual ~SplitDns() = default;

    // Sends queries for `settings.matchDomains` and the names below them to `settings.servers`, replacing
    // what an earlier apply set. Match domains that are not valid DNS names are dropped and logged. Answers
    // none on success, else the error text.
    virtual QCoro::Task<std::optional<QString>> apply(int linkIndex, DNSSettings settings) = 0;

    // Undoes `apply` for the link. Answers none on success, else the error text.
    virtual QCoro::Task<std::optional<QString>> revert(int linkIndex) = 0;

    // Undoes what an earlier run applied and never reverted because it was killed. Settings that belong to
    // the link go with it, so by default there is nothing to do.
    virtual QCoro::Task<std::optional<QString>> removeLeftovers() { co_return std::nullopt; }
};

} // namespace vantrel
