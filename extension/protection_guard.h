#pragma once

#include "core/kit/async_mutex.h"
#include "platform/authorization/admin_authority.h"
#include "platform/ipc/ipc_peer.h"
#include "platform/logging/rate_limited_log.h"

#include <QString>

#include <qcorotask.h>

#include <map>
#include <memory>
#include <utility>

namespace vantrel {

// Decides the agent's calls that lower protection or discard the device's session. Any user can run the
// installed agent under a preload or a debugger, so passing the peer check proves only "some user's process":
// such a call also needs an administrator, granted by polkit to the calling process, or a caller that is
// root (the packaged helpers).
class ProtectionGuard final
{
public:
    // The polkit action: an administrator's password, kept for a few minutes for the same process.
    static inline const QString kLowerProtectionAction = QStringLiteral("ai.vantrel.desktop-agent.lower-protection");

    explicit ProtectionGuard(std::shared_ptr<AdminAuthority> authority);

    // The daemon's guard, polkit on the system bus: one per process, so that the checks of one caller queue
    // together whichever socket they came on.
    static std::shared_ptr<ProtectionGuard> system();

    // True for root; otherwise what polkit answers for the peer's process, letting it ask the user's desktop
    // for an administrator. No authority, or none that answers, refuses. Checks of one process run one after
    // another, so a grant that polkit keeps answers the next without a second prompt. A refusal is logged
    // with `call`, a few lines per call and user.
    QCoro::Task<bool> mayLowerProtection(IpcPeer peer, QString call);

private:
    using ProcessKey = std::pair<qint64, quint64>;

    QCoro::Task<bool> askAuthority(IpcPeer peer);

    std::shared_ptr<AdminAuthority> m_authority;
    // One queue per process that is being asked about; dropped once nobody waits in it.
    std::map<ProcessKey, std::shared_ptr<AsyncMutex>> m_queues;
    // One log per call that was refused.
    std::map<QString, std::unique_ptr<RateLimitedLog>> m_refusedLogs;
};

} // namespace vantrel
