/*
 * Submits one removal request and races its answer against a timer. Both sides hold the result
 * only weakly, while deactivate() owns it, so whatever comes after it has returned finds nothing
 * to set. An answer also cancels the timer's sleep.
 */
#include "agent/session/system_extension_deactivator.h"

#include "core/kit/one_shot.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

using Outcome = SystemExtensionDeactivator::Outcome;

// Runs detached and takes no reference to the deactivator, so it may outlast it; `clock` must live
// until the sleep ends.
QCoro::Task<> expire(
    std::weak_ptr<OneShot<Outcome>> weak, Clock* clock, std::chrono::milliseconds timeout, CancelToken answered)
{
    const bool elapsed = co_await clock->sleep(timeout, answered);
    // The time-out is set only when sleep() returned true and deactivate() still holds the result.
    if (const auto result = weak.lock(); elapsed && result)
        result->set({Outcome::Kind::timedOut, {}});
}

} // namespace

SystemExtensionDeactivator::SystemExtensionDeactivator(Submit submit, std::chrono::milliseconds timeout, Clock* clock)
    : m_submit(std::move(submit))
    , m_timeout(timeout)
    , m_clock(clock)
{ }

QCoro::Task<Outcome> SystemExtensionDeactivator::deactivate()
{
    auto result = std::make_shared<OneShot<Outcome>>();
    const CancelToken answered = CancelToken::create();
    const std::weak_ptr<OneShot<Outcome>> weak = result;
    DaemonServiceRequest request;
    request.action = DaemonServiceRequest::Action::deactivate;
    request.finished = [weak, answered] {
        answered.cancel();
        if (const auto shot = weak.lock())
            shot->set({Outcome::Kind::removed, {}});
    };
    request.failed = [weak, answered](DaemonServiceError error) {
        answered.cancel();
        const auto shot = weak.lock();
        if (!shot)
            return;
        // Nothing installed is nothing left to remove.
        if (error.code == DaemonServiceError::Code::notInstalled)
            shot->set({Outcome::Kind::removed, {}});
        else
            shot->set({Outcome::Kind::failed, toText(error.code) + u": "_s + error.description});
    };
    m_submit(std::move(request));
    // An answer given inside m_submit() has already settled the result, so no timer is started.
    if (!result->isSet())
        expire(weak, m_clock, m_timeout, answered);
    const Outcome outcome = co_await *result;
    co_return outcome;
}

} // namespace vantrel
