#include "tools/device_service_emulator/emulator_state.h"

namespace vantrel::emulator {

IssuedTokens EmulatorState::issueTokens()
{
    ++m_issued;
    m_tokens = IssuedTokens {
        QStringLiteral("access-%1").arg(m_issued), QStringLiteral("refresh-%1").arg(m_issued), expiresIn};
    return m_tokens;
}

std::optional<EmulatorReply> EmulatorState::refuseUnlessAuthorized(const ReceivedRequest& request) const
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return EmulatorReply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Missing access token."),
            QStringLiteral("token_missing"));
    const QByteArray token = authorization.mid(7);
    if (m_tokens.accessToken.isEmpty() || token != m_tokens.accessToken.toUtf8())
        return EmulatorReply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Invalid access token."),
            QStringLiteral("token_invalid"));
    return std::nullopt;
}

} // namespace vantrel::emulator
