#pragma once

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>

namespace vantrel {

// What the uninstaller needs of the daemon's side: the link, the tunnel's configuration and the daemon's
// unit. None of these fails; each answers what it could find out.
class UninstallServices
{
public:
    virtual ~UninstallServices() = default;

    // Asks the daemon to unlink the device; true only when it confirms within `timeout`.
    virtual QCoro::Task<bool> unlinkExtension(std::chrono::seconds timeout) = 0;
    // Stops and removes every tunnel configuration of the agent.
    virtual QCoro::Task<> removeTunnelConfiguration() = 0;
    // Makes sure the daemon being removed is this installation's own.
    virtual QCoro::Task<> replaceExtensionBeforeRemoval() = 0;
    // Deactivates the daemon's unit and answers the outcome as it is logged: "removed",
    // "removedAfterReboot", "timedOut", or "failed" followed by its text in double quotes in parentheses.
    virtual QCoro::Task<QString> deactivateExtension(std::chrono::seconds timeout) = 0;
    // The builds of the daemon that are still enabled.
    virtual QCoro::Task<QStringList> enabledExtensionBuilds(std::chrono::seconds timeout) = 0;
};

} // namespace vantrel
