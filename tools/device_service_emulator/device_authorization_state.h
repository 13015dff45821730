#pragma once

#include <QList>
#include <QString>

namespace vantrel::emulator {

// The device-authorization grants the emulated service has handed out. A grant is pending until a test
// approves or expires it; an approved grant gives tokens once.
struct DeviceAuthorizationState
{
    struct Grant
    {
        QString deviceCode;
        QString userCode;
        bool approved = false;
        bool expired = false;
        bool redeemed = false;
    };

    // Grants start approved, as if their user entered each code at once: for local runs with no one to enter it.
    bool approvesOnIssue = false;
    qint64 interval = 5;
    qint64 expiresIn = 900;
    // The next polls of a pending grant that are answered "slow_down".
    int slowDownAnswers = 0;
    QList<Grant> grants;

    Grant* find(const QString& deviceCode)
    {
        for (Grant& grant : grants) {
            if (grant.deviceCode == deviceCode)
                return &grant;
        }
        return nullptr;
    }
};

} // namespace vantrel::emulator
