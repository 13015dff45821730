#pragma once

#include "platform/software_update/software_updater.h"

#include <QString>

#include <memory>
#include <sys/types.h>

namespace vantrel {

// The application folder and the folder that holds it are both writable.
bool canWriteAppFolder(const QString& folder);
bool isAdminUser(uid_t user);

// An updater runs only when no configuration profile forces enrollment and the user can replace the agent.
bool shouldStartUpdater(bool unmanaged, bool canWriteAppFolder, bool isAdminUser);

// Lets the updater end the agent: every hook that precedes an installation grants termination first.
class AgentUpdater final
{
public:
    static AgentUpdater& shared();

    void start(std::unique_ptr<SoftwareUpdater> updater);
    bool isRunning() const { return m_updater != nullptr; }

    static SoftwareUpdater::Hooks hooks();

private:
    std::unique_ptr<SoftwareUpdater> m_updater;
};

} // namespace vantrel
