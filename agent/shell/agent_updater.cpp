/*
 * Decides whether the agent may update itself and connects the updater to the quit policy. Each
 * hook allows termination, so that the quit policy does not hold up an update.
 */
#include "agent/shell/agent_updater.h"

#include "agent/shell/quit_policy.h"
#include "platform/accounts/user_accounts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace vantrel {

bool canWriteAppFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // The parent counts too, because replacing the folder itself changes an entry there: for
    // `/opt/app`, both `/opt/app` and `/opt` must be writable.
    return info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
}

bool isAdminUser(uid_t user)
{
    return isAdministrator(user);
}

bool shouldStartUpdater(bool unmanaged, bool canWriteAppFolder, bool isAdminUser)
{
    return unmanaged && (canWriteAppFolder || isAdminUser);
}

AgentUpdater& AgentUpdater::shared()
{
    static AgentUpdater updater;
    return updater;
}

void AgentUpdater::start(std::unique_ptr<SoftwareUpdater> updater)
{
    m_updater = std::move(updater);
    m_updater->start(hooks());
}

SoftwareUpdater::Hooks AgentUpdater::hooks()
{
    return {
        [] { setAllowTermination(true); },
        [] {
            setAllowTermination(true);
            return true;
        },
        [](std::function<void()> installNow) {
            // Runs from the event loop, after this hook has returned true, and allows termination
            // just before installing.
            QTimer::singleShot(0, QCoreApplication::instance(), [installNow = std::move(installNow)] {
                setAllowTermination(true);
                installNow();
            });
            return true;
        },
    };
}

} // namespace vantrel
