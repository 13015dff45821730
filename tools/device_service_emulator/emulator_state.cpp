/*
 * Holds the rules that several endpoints share: which bearer token is valid, and how an approved
 * access request becomes a policy. Only the latest issued pair of tokens is kept, and
 * refuseUnlessAuthorized compares each request with it.
 */
#include "tools/device_service_emulator/emulator_state.h"

namespace vantrel::emulator {

IssuedTokens EmulatorState::issueTokens()
{
    // The first call gives "access-1" and "refresh-1", the second "access-2" and "refresh-2"; from
    // then on "access-1" is refused.
    ++m_issued;
    m_tokens = IssuedTokens {
        QStringLiteral("access-%1").arg(m_issued), QStringLiteral("refresh-%1").arg(m_issued), expiresIn};
    return m_tokens;
}

bool EmulatorState::approveAccessRequest(const QString& id, const QDateTime& expiresAt)
{
    QJsonArray& items = accessRequests.items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        // An item with the right id that is no longer pending is passed over, so approving twice
        // adds one policy and the second call answers false.
        if (item.value(QStringLiteral("id")).toString() != id
            || item.value(QStringLiteral("status")).toString() != QLatin1String("pending"))
            continue;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        item.insert(QStringLiteral("status"), QStringLiteral("approved"));
        item.insert(QStringLiteral("resolvedAt"), now.toString(Qt::ISODate));
        items.replace(i, item);
        // A null "data" reads as no policies; the grant then is the only one.
        QJsonArray list = policies.toArray();
        list.append(QJsonObject {{QStringLiteral("id"), QStringLiteral("grant-") + id},
            {QStringLiteral("type"), QStringLiteral("access-gate")},
            {QStringLiteral("effect"), QStringLiteral("allow")},
            {QStringLiteral("pattern"), item.value(QStringLiteral("hostname")).toString()},
            {QStringLiteral("expiresAt"), expiresAt.toUTC().toString(Qt::ISODate)},
            {QStringLiteral("managedUserIds"), QJsonArray()}});
        // The list is a copy, so the new policy takes effect only with this assignment. The
        // earlier policies stay in front of it.
        policies = list;
        return true;
    }
    return false;
}

std::optional<EmulatorReply> EmulatorState::refuseUnlessAuthorized(const ReceivedRequest& request) const
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return EmulatorReply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Missing access token."),
            QStringLiteral("token_missing"));
    // Skips the seven characters of "Bearer ", space included.
    const QByteArray token = authorization.mid(7);
    // Without the empty test, a header of "Bearer " with nothing after it would match an access
    // token that is still empty.
    if (m_tokens.accessToken.isEmpty() || token != m_tokens.accessToken.toUtf8())
        return EmulatorReply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Invalid access token."),
            QStringLiteral("token_invalid"));
    return std::nullopt;
}

} // namespace vantrel::emulator
