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

// Whether the subject's user may be asked, through their desktop's authentication agent, before the answer.
enum class AuthorizationPrompt { never, allowed };

// Decides whether a process holds an administrator's authorization for an action.
class AdminAuthority
{
public:
    virtual ~AdminAuthority() = default;

    // Answers from the authorization already held, or when `prompt` allows it, after asking for it. False
    // when it is refused or cannot be decided.
    virtual QCoro::Task<bool> checkAuthorization(
        QString actionId, AuthorizationSubject subject, AuthorizationPrompt prompt)
        = 0;
};

} // namespace vantrel
