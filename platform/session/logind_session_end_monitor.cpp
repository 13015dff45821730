/*
 * Learns of the session's end in two ways: logind's signals drive the handler given to `start`,
 * while `currentEnd` asks for the state at the moment of the call. The query goes from the widest
 * cause to the narrowest: machine shutdown, then the graphical session's target, then the state of
 * the session found at construction. It works without `start`, but blocks on D-Bus replies.
 */
#include "platform/session/logind_session_end_monitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <cstdlib>
#include <systemd/sd-login.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const auto kService = u"org.freedesktop.login1"_s;
const auto kManagerPath = u"/org/freedesktop/login1"_s;
const auto kManagerInterface = u"org.freedesktop.login1.Manager"_s;

QString ownSessionId()
{
    char* session = nullptr;
    // Pid 0 means the calling process. The second lookup runs only if the first fails, and
    // `session` is set once either succeeds; the string is then the caller's to free.
    if (::sd_pid_get_session(0, &session) < 0 && ::sd_uid_get_display(::getuid(), &session) < 0)
        return {};
    QString id = QString::fromUtf8(session);
    std::free(session);
    return id;
}

} // namespace

LogindSessionEndMonitor::LogindSessionEndMonitor(QDBusConnection systemBus, QDBusConnection sessionBus)
    : m_bus(std::move(systemBus))
    , m_sessionBus(std::move(sessionBus))
    , m_sessionId(ownSessionId())
{ }

bool LogindSessionEndMonitor::start(Handler onEnd)
{
    // Stored before the signals are connected, so the slots find it from the first delivery.
    m_onEnd = std::move(onEnd);
    if (!m_bus.isConnected())
        return false;
    const bool shutdown = m_bus.connect(
        kService, kManagerPath, kManagerInterface, u"PrepareForShutdown"_s, this, SLOT(prepareForShutdown(bool)));
    const bool removed = m_bus.connect(kService, kManagerPath, kManagerInterface, u"SessionRemoved"_s, this,
        SLOT(sessionRemoved(QString, QDBusObjectPath)));
    return shutdown && removed;
}

std::optional<SessionEnd> LogindSessionEndMonitor::currentEnd() const
{
    auto query = QDBusMessage::createMethodCall(kService, kManagerPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    query << kManagerInterface << u"PreparingForShutdown"_s;
    // Waits at most two seconds. An error or a timeout does not count as a shutdown; the checks
    // below still run. With the two calls in `graphicalSessionStopping`, the D-Bus waits can add
    // up to about six seconds.
    const QDBusMessage reply = m_bus.call(query, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
        return SessionEnd::shutdown;
    if (graphicalSessionStopping())
        return SessionEnd::logout;
    // Without a session id there is nothing left to ask logind about, so no end is reported.
    if (m_sessionId.isEmpty())
        return std::nullopt;
    char* state = nullptr;
    const QByteArray id = m_sessionId.toUtf8();
    // A session that logind no longer knows has ended.
    if (::sd_session_get_state(id.constData(), &state) < 0)
        return SessionEnd::logout;
    const bool closing = qstrcmp(state, "closing") == 0;
    std::free(state);
    return closing ? std::optional(SessionEnd::logout) : std::nullopt;
}

// Takes two calls: the first turns the unit's name into its object path, the second reads that
// object's state. Any failure, such as the target not being loaded, reads as not stopping.
bool LogindSessionEndMonitor::graphicalSessionStopping() const
{
    const auto systemd = u"org.freedesktop.systemd1"_s;
    auto getUnit = QDBusMessage::createMethodCall(
        systemd, u"/org/freedesktop/systemd1"_s, u"org.freedesktop.systemd1.Manager"_s, u"GetUnit"_s);
    getUnit << u"graphical-session.target"_s;
    const QDBusMessage unit = m_sessionBus.call(getUnit, QDBus::Block, 2000);
    if (unit.type() != QDBusMessage::ReplyMessage || unit.arguments().isEmpty())
        return false;
    auto query = QDBusMessage::createMethodCall(systemd, unit.arguments().constFirst().value<QDBusObjectPath>().path(),
        u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    query << u"org.freedesktop.systemd1.Unit"_s << u"ActiveState"_s;
    const QDBusMessage reply = m_sessionBus.call(query, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toString() == "deactivating"_L1;
}

void LogindSessionEndMonitor::prepareForShutdown(bool starting)
{
    // The signal also comes with false, when a shutdown is called off or over; that is not an end.
    if (starting && m_onEnd)
        m_onEnd(SessionEnd::shutdown);
}

void LogindSessionEndMonitor::sessionRemoved(const QString& sessionId, const QDBusObjectPath&)
{
    // logind announces the removal of every session, other users' included, so only this one's id
    // counts.
    if (!m_sessionId.isEmpty() && sessionId == m_sessionId && m_onEnd)
        m_onEnd(SessionEnd::logout);
}

} // namespace vantrel
