#pragma once

#include "tools/device_service_emulator/access_request_state.h"
#include "tools/device_service_emulator/device_authorization_state.h"
#include "tools/device_service_emulator/emulator_types.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vantrel::emulator {

struct IssuedTokens
{
    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 0;
};

// What the emulated service knows: its catalog, the organization's policies and settings, and the one
// device session it has issued. Tests set the fields directly.
struct EmulatorState
{
    // The catalog's "vendors".
    QJsonArray vendors;
    // The "data" of the policies and settings replies, as sent: null, or any JSON a test needs.
    QJsonValue policies = QJsonArray();
    QJsonValue settings = QJsonObject();
    // Lifetime of issued access tokens, in seconds.
    qint64 expiresIn = 3600;
    // The organization's managed-enrollment token; empty refuses every enrollment.
    QString enrollmentToken;
    DeviceAuthorizationState deviceAuthorization;
    AccessRequestState accessRequests;

    // Issues a new token pair; the previous pair stops working.
    IssuedTokens issueTokens();
    const IssuedTokens& currentTokens() const { return m_tokens; }
    // Token pairs issued so far.
    int issuedCount() const { return m_issued; }

    // Approves a pending access request as an administrator would: it lists as approved, and an allow
    // policy for its host that ends at `expiresAt` joins the policies. False for an id that is not pending.
    bool approveAccessRequest(const QString& id, const QDateTime& expiresAt);

    // A 401 "unauthorized" reply unless the request's bearer is the current access token.
    std::optional<EmulatorReply> refuseUnlessAuthorized(const ReceivedRequest& request) const;

private:
    IssuedTokens m_tokens;
    int m_issued = 0;
};

} // namespace vantrel::emulator
