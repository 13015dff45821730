/*
 * Picks one of two split-DNS backends for each `apply` from a flag that the presence watch keeps
 * current. The backend that last succeeded is remembered, so `revert` reaches the one holding the
 * settings even if resolved has started or stopped since.
 */
#include "platform/dns_settings/split_dns_selector.h"

#include "platform/logging/logger.h"

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const Logger& dnsLog()
{
    static const Logger log(u"dns"_s);
    return log;
}

} // namespace

SplitDnsSelector::SplitDnsSelector(
    std::unique_ptr<ResolvedPresence> presence, std::unique_ptr<SplitDns> resolved, std::unique_ptr<SplitDns> dnsmasq)
    : m_presence(std::move(presence))
    , m_resolved(std::move(resolved))
    , m_dnsmasq(std::move(dnsmasq))
{ }

QCoro::Task<> SplitDnsSelector::start(std::function<void()> onResolvedAppeared)
{
    m_onResolvedAppeared = std::move(onResolvedAppeared);
    const bool running = co_await m_presence->watch([this](bool now) { resolvedChanged(now); });
    // Stored directly rather than through `resolvedChanged`, so a resolved that already runs at
    // the start does not count as having appeared.
    m_resolvedRuns = running;
}

void SplitDnsSelector::resolvedChanged(bool running)
{
    const bool appeared = running && !m_resolvedRuns;
    // Updated before the callback, so an `apply` started from it already picks resolved.
    m_resolvedRuns = running;
    if (appeared && m_onResolvedAppeared)
        m_onResolvedAppeared();
}

QCoro::Task<std::optional<QString>> SplitDnsSelector::apply(int linkIndex, DNSSettings settings)
{
    // Chosen once: the flag can change during the await, and the code below must judge the backend
    // that was really used.
    SplitDns* backend = m_resolvedRuns ? m_resolved.get() : m_dnsmasq.get();
    std::optional<QString> error = co_await backend->apply(linkIndex, std::move(settings));
    if (!error) {
        m_applied = backend;
        m_unreachableLogged = false;
    } else if (backend == m_dnsmasq.get()) {
        error
            = u"no split-DNS service: systemd-resolved is not running and dnsmasq is not reachable (%1)"_s.arg(*error);
        if (!std::exchange(m_unreachableLogged, true))
            dnsLog().error(*error + u"; protection starts once systemd-resolved runs"_s);
    }
    co_return error;
}

QCoro::Task<std::optional<QString>> SplitDnsSelector::revert(int linkIndex)
{
    SplitDns* backend = m_applied ? m_applied : (m_resolvedRuns ? m_resolved.get() : m_dnsmasq.get());
    m_applied = nullptr;
    co_return co_await backend->revert(linkIndex);
}

QCoro::Task<std::optional<QString>> SplitDnsSelector::removeLeftovers()
{
    // Both are awaited before either error is looked at, so a failure in the first does not skip
    // the second.
    std::optional<QString> resolvedError = co_await m_resolved->removeLeftovers();
    std::optional<QString> dnsmasqError = co_await m_dnsmasq->removeLeftovers();
    co_return resolvedError ? resolvedError : dnsmasqError;
}

} // namespace vantrel
