#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// This user's service manager. Nothing here waits for a unit to stop, so the agent can stop or restart the
// unit it runs in without waiting for its own end.
class UserServiceManager
{
public:
    virtual ~UserServiceManager() = default;

    // Rereads the unit files.
    virtual void reload() = 0;
    // Makes the unit start with the graphical session; never starts or stops it now.
    virtual void enable(const QString& unit) = 0;
    // Asks for a stop or a restart and returns without waiting for it.
    virtual void stopWithoutWaiting(const QString& unit) = 0;
    virtual void restartWithoutWaiting(const QString& unit) = 0;
    // Whether this process is the unit's process (started by the service manager as that unit).
    virtual bool runsInUnit(const QString& unit) const = 0;
    // Whether the service manager is stopping or restarting the unit this process runs in; false when it runs
    // in none.
    virtual bool ownUnitStopping() const = 0;
    // Starts `program` detached, in a transient scope of its own when this process runs under the service
    // manager, so that stopping this process's unit does not end it. Answers why it could not be started, or
    // none when it was.
    virtual std::optional<QString> startInOwnScope(const QString& program, const QStringList& arguments) = 0;
    // Hands the service manager those of `variables` that this process's environment sets, for the units it
    // starts, then starts the unit and waits until it runs. False when the service manager cannot be reached or
    // the unit did not start.
    virtual bool startWithEnvironment(const QString& unit, const QStringList& variables) = 0;
};

} // namespace vantrel
