#include "extension/protection_guard.h"

#include "platform/authorization/polkit_admin_authority.h"
#include "platform/logging/logger.h"

namespace vantrel {

namespace {

const Logger& dnsLog()
{
    static const Logger log(QStringLiteral("dns"));
    return log;
}

} // namespace

ProtectionGuard::ProtectionGuard(std::shared_ptr<AdminAuthority> authority)
    : m_authority(std::move(authority))
{ }

std::shared_ptr<ProtectionGuard> ProtectionGuard::system()
{
    // Never destroyed, so its bus connection does not outlive the application in teardown.
    static const auto* guard = new std::shared_ptr<ProtectionGuard>(
        std::make_shared<ProtectionGuard>(std::make_shared<PolkitAdminAuthority>()));
    return *guard;
}

QCoro::Task<bool> ProtectionGuard::mayLowerProtection(IpcPeer peer, QString call)
{
    bool allowed = peer.uid == 0;
    if (!allowed)
        allowed = co_await askAuthority(peer);
    if (!allowed) {
        auto& log = m_refusedLogs[call];
        if (!log)
            log = std::make_unique<RateLimitedLog>(
                dnsLog(), LogLevel::notice, QStringLiteral("xpc %1 not authorized").arg(call));
        log->write(
            peer.uid, QStringLiteral("xpc %1 not authorized pid=%2 uid=%3").arg(call).arg(peer.pid).arg(peer.uid));
    }
    co_return allowed;
}

QCoro::Task<bool> ProtectionGuard::askAuthority(IpcPeer peer)
{
    const ProcessKey key {peer.pid, peer.startTime};
    auto& slot = m_queues[key];
    if (!slot)
        slot = std::make_shared<AsyncMutex>();
    const std::shared_ptr<AsyncMutex> queue = slot;
    AsyncMutex::Guard turn = co_await queue->lock();
    bool granted = false;
    if (m_authority) {
        const AuthorizationSubject subject {peer.pid, peer.startTime, peer.uid};
        granted
            = co_await m_authority->checkAuthorization(kLowerProtectionAction, subject, AuthorizationPrompt::allowed);
    }
    turn.unlock();
    // The map's copy and this one: nobody else waits.
    if (const auto it = m_queues.find(key); it != m_queues.end() && it->second.use_count() == 2)
        m_queues.erase(it);
    co_return granted;
}

} // namespace vantrel
