#pragma once

#include "platform/session/session_end_monitor.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

namespace vantrel {

// logind on the system bus: "PrepareForShutdown" for shutdown and restart, "SessionRemoved" and the
// session's "closing" state for the end of this user's graphical session. The user's service manager stops
// the graphical session's units before logind marks the session closing, so a graphical-session.target
// that is being stopped counts as the session's end as well.
class LogindSessionEndMonitor final : public QObject, public SessionEndMonitor
{
    Q_OBJECT

public:
    LogindSessionEndMonitor(QDBusConnection systemBus, QDBusConnection sessionBus);

    bool start(Handler onEnd) override;
    std::optional<SessionEnd> currentEnd() const override;

private slots:
    void prepareForShutdown(bool starting);
    void sessionRemoved(const QString& sessionId, const QDBusObjectPath& path);

private:
    bool graphicalSessionStopping() const;

    QDBusConnection m_bus;
    QDBusConnection m_sessionBus;
    // The session this process belongs to, or, for a process of the user's service manager, the user's
    // graphical session; empty when there is none.
    QString m_sessionId;
    Handler m_onEnd;
};

} // namespace vantrel
