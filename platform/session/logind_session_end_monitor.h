#pragma once

#include "platform/session/session_end_monitor.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

namespace vantrel {

// logind on the system bus: "PrepareForShutdown" for shutdown and restart, "SessionRemoved" and the
// session's "closing" state for the end of this user's graphical session.
class LogindSessionEndMonitor final : public QObject, public SessionEndMonitor
{
    Q_OBJECT

public:
    explicit LogindSessionEndMonitor(QDBusConnection systemBus);

    bool start(Handler onEnd) override;
    std::optional<SessionEnd> currentEnd() const override;

private slots:
    void prepareForShutdown(bool starting);
    void sessionRemoved(const QString& sessionId, const QDBusObjectPath& path);

private:
    QDBusConnection m_bus;
    // The session this process belongs to, or, for a process of the user's service manager, the user's
    // graphical session; empty when there is none.
    QString m_sessionId;
    Handler m_onEnd;
};

} // namespace vantrel
