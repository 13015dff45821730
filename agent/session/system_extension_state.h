#pragma once

#include "platform/daemon_service/daemon_service_manager.h"

#include <QMetaType>
#include <QString>

namespace vantrel {

// Where activating the daemon's system service stands, as the tunnel manager publishes it.
struct SystemExtensionState
{
    enum class Kind {
        // The last activation failed; `text` is shown to the user.
        failed,
        // No activation was asked for yet in this process.
        unknown,
        activating,
        // An administrator's authorization is pending.
        awaitingApproval,
        activated,
        rebootRequired,
    };

    SystemExtensionState(Kind state = Kind::unknown)
        : kind(state)
    { }

    static SystemExtensionState failed(QString text)
    {
        SystemExtensionState state(Kind::failed);
        state.text = std::move(text);
        return state;
    }

    Kind kind;
    QString text;

    bool operator==(const SystemExtensionState&) const = default;
};

// The user's text for a failed activation, one sentence for each kind of failure.
QString systemExtensionErrorMessage(const DaemonServiceError& error);

} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::SystemExtensionState)
