/*
 * Runs one activation request at a time and hands its progress to coroutines waiting in two lists.
 * waitIn() queues a waiter and submits a request if none is outstanding; the request's callbacks
 * end in Shared::finish(), which reports the state and then wakes the waiters. An approval prompt
 * wakes only the first list, the end of the request both.
 */
#include "agent/session/system_extension_activator.h"

#include "agent/session/crash_reporting.h"
#include "agent/session/process_flags.h"
#include "platform/crash_reports/crash_reporter.h"

using namespace Qt::StringLiterals;

namespace vantrel {

SystemExtensionActivator::SystemExtensionActivator(Submit submit)
    : m_submit(std::move(submit))
{ }

void SystemExtensionActivator::setOnStateChange(StateChange onStateChange)
{
    m_shared->onStateChange = std::move(onStateChange);
}

QCoro::Task<SystemExtensionState> SystemExtensionActivator::activate()
{
    return waitIn(&Shared::waiters);
}

QCoro::Task<SystemExtensionState> SystemExtensionActivator::activateToEnd()
{
    return waitIn(&Shared::endWaiters);
}

QCoro::Task<SystemExtensionState> SystemExtensionActivator::waitIn(std::vector<Waiter> Shared::*list)
{
    // Queued before the submit, so an answer given inside m_submit() still finds this waiter.
    auto waiter = std::make_shared<OneShot<SystemExtensionState>>();
    (*m_shared.*list).push_back(waiter);
    if (!m_shared->inFlight) {
        // Set before report(), so a state handler that calls activate() joins this request instead
        // of submitting a second.
        m_shared->inFlight = true;
        m_shared->report(SystemExtensionState::Kind::activating);
        m_submit(makeRequest());
    }
    const SystemExtensionState state = co_await *waiter;
    co_return state;
}

DaemonServiceRequest SystemExtensionActivator::makeRequest() const
{
    // The request's holder does not keep the shared state alive; once the activator is gone, late
    // callbacks do nothing.
    const std::weak_ptr<Shared> weak = m_shared;
    DaemonServiceRequest request;
    request.action = DaemonServiceRequest::Action::activate;
    request.needsUserApproval = [weak] {
        if (const auto shared = weak.lock())
            shared->finish(SystemExtensionState::Kind::awaitingApproval, false);
    };
    request.finished = [weak] {
        if (const auto shared = weak.lock())
            shared->finish(SystemExtensionState::Kind::activated, true);
    };
    request.failed = [weak](DaemonServiceError error) {
        const auto shared = weak.lock();
        if (!shared)
            return;
        if (crashReportingStarted()) {
            if (auto* reporter = CrashReporter::shared()) {
                reporter->captureError(toText(error.code) + u": "_s + error.description,
                    [](CrashScope& scope) { tagCrashFeature(scope, u"system-extension"_s); });
            }
        }
        shared->finish(SystemExtensionState::failed(systemExtensionErrorMessage(error)), true);
    };
    return request;
}

void SystemExtensionActivator::Shared::report(const SystemExtensionState& state) const
{
    if (onStateChange)
        onStateChange(state);
}

void SystemExtensionActivator::Shared::finish(const SystemExtensionState& state, bool requestEnded)
{
    // Cleared before anyone is told, so a handler or waiter that asks again starts a new request.
    if (requestEnded)
        inFlight = false;
    report(state);
    // The list is emptied before the loop, so a waiter added meanwhile cannot disturb the
    // iteration and waits for the next answer.
    for (const auto& waiter : std::exchange(waiters, {}))
        waiter->set(state);
    if (requestEnded) {
        for (const auto& waiter : std::exchange(endWaiters, {}))
            waiter->set(state);
    }
}

} // namespace vantrel
