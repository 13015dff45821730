#pragma once

#include <QString>

#include <qcorotask.h>

namespace vantrel {

// Asks for an administrator's approval of an action for this process, letting the system prompt the
// user. The answer comes without blocking the caller's event loop.
class AdminApproval
{
public:
    virtual ~AdminApproval() = default;

    // True only when the approval was granted; a refusal, a dismissed prompt or a failure give false.
    virtual QCoro::Task<bool> requestApproval(QString actionId) = 0;
};

} // namespace vantrel
