#pragma once

#include <QString>
#include <QtGlobal>

#include <qcorotask.h>

namespace vantrel {

// The process whose authorization is asked: its pid and start time name it for good.
struct AuthorizationSubject
{
    qint64 pid = 0;
    quint64 startTime = 0;
    uint uid = 0;
};

// Decides whether a process holds an administrator's authorization for an action.
class AdminAuthority
{
public:
    virtual ~AdminAuthority() = default;

    // Answers from the authorization already held: nobody is asked. False when it cannot be decided.
    virtual QCoro::Task<bool> checkAuthorization(QString actionId, AuthorizationSubject subject) = 0;
};

} // namespace vantrel
