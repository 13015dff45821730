/*
 * Keeps recent failure times to spot a restart loop: with the defaults, failures at 0, 4 and 8 s
 * return true at the third, and one at 9 s returns false.
 */
#include "agent/session/tunnel_flap_detector.h"

using namespace Qt::StringLiterals;

namespace vantrel {

bool TunnelFlapDetector::recordFailedStart(const QDateTime& now)
{
    const qint64 windowMs = qint64(window * 1000.0);
    failures.removeIf([&](const QDateTime& failure) { return failure.msecsTo(now) >= windowMs; });
    failures.append(now);
    return failures.size() == threshold;
}

QString lastDisconnectDescription(const std::optional<QString>& error)
{
    return error ? *error : u"no error reported"_s;
}

} // namespace vantrel
