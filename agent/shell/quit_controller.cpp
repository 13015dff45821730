#include "agent/shell/quit_controller.h"

#include "agent/shell/quit_policy.h"

namespace vantrel {

QuitController::QuitController(SessionEndMonitor& sessionEnd, std::function<void()> quit)
    : m_sessionEnd(sessionEnd)
    , m_quit(std::move(quit))
{ }

void QuitController::start(const SignalWatch& watchSignals)
{
    m_sessionEnd.start([this](SessionEnd end) { requestTermination(end); });
    watchSignals([this] { requestTermination(m_sessionEnd.currentEnd()); });
}

bool QuitController::requestTermination(std::optional<SessionEnd> reason)
{
    if (!shouldAllowTermination(reason))
        return false;
    m_quit();
    return true;
}

} // namespace vantrel
