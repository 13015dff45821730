#include "agent/shell/quit_controller.h"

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
    return QuitReason::shutdown;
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
    watchSignals([this] { requestTermination(signalReason()); });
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
    if (const auto end = m_sessionEnd.currentEnd())
        return quitReason(*end);
    return std::nullopt;
}

} // namespace vantrel
