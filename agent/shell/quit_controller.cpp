/*
 * Brings session-end notices, termination signals and direct requests to one question for the quit
 * policy, and calls the quit callback only when it is granted. A notice carries its reason with
 * it, while a signal has its reason worked out on arrival. A refused request returns false and
 * leaves the agent running.
 */
#include "agent/shell/quit_controller.h"

#include "platform/logging/logger.h"

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

QuitReason quitReason(SessionEnd end)
{
    switch (end) {
    case SessionEnd::logout:
        return QuitReason::logout;
    case SessionEnd::shutdown:
        return QuitReason::shutdown;
    }
    // Reached only by a value outside the enumerators, which is treated as a shutdown.
    return QuitReason::shutdown;
}

const Logger& quitLog()
{
    static const Logger logger(u"quit"_s);
    return logger;
}

} // namespace

QuitController::QuitController(
    SessionEndMonitor& sessionEnd, const UserServiceManager& userServices, std::function<void()> quit)
    : m_sessionEnd(sessionEnd)
    , m_userServices(userServices)
    , m_quit(std::move(quit))
{ }

void QuitController::start(const SignalWatch& watchSignals)
{
    m_sessionEnd.start([this](SessionEnd end) { requestTermination(quitReason(end)); });
    watchSignals([this] {
        if (!requestTermination(signalReason()))
            quitLog().notice(u"termination signal refused: not a logout, shutdown or stop of the agent's unit"_s);
    });
}

bool QuitController::requestTermination(std::optional<QuitReason> reason)
{
    if (!shouldAllowTermination(reason))
        return false;
    m_quit();
    return true;
}

std::optional<QuitReason> QuitController::signalReason() const
{
    // The common case first: the service manager sends the signal of a stop or restart of the agent's unit.
    if (m_userServices.ownUnitStopping())
        return QuitReason::unitStop;
    // Asking the monitor directly finds the reason even if the signal arrives ahead of the
    // announcement that start() subscribed to.
    if (const auto end = m_sessionEnd.currentEnd())
        return quitReason(*end);
    // Without a reason, the policy is still asked, and a refusal ends in the log notice.
    return std::nullopt;
}

} // namespace vantrel
