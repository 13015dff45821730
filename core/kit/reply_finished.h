#pragma once

#include "core/kit/clock.h"

#include <qcorotask.h>

#include <chrono>

class QNetworkReply;

namespace vantrel {

// Resumes with true once `reply` has finished, at once when it already has; the resumption runs inside
// the reply's finished signal. A reply destroyed before it finishes leaves the waiter suspended for good,
// as a reply that never finishes would: nothing touches the waiter or the reply afterwards.
QCoro::Task<bool> replyFinished(QNetworkReply* reply);

// As above, but resumes with false when `timeout` on `clock` passes first; the reply runs on.
QCoro::Task<bool> replyFinished(
    QNetworkReply* reply, std::chrono::milliseconds timeout, Clock* clock = &Clock::system());

} // namespace vantrel
