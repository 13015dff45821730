#pragma once

#include "core/device_api_client.h"
#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"

#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <variant>

namespace vantrel {

// The "data" of the authorize reply; every key is required.
struct DeviceAuthorizeResponse
{
    QString deviceCode;
    QString userCode;
    QString verificationUri;
    qint64 expiresIn = 0;
    qint64 interval = 0;

    static DeviceAuthorizeResponse fromJson(const QJsonValue& value);
    bool operator==(const DeviceAuthorizeResponse&) const = default;
};

// The body of the authorize request: `version` and `label` cut to 32 and 120 characters; an empty version
// is sent as "1.0".
QJsonObject deviceAuthorizeBody(const QString& version, const QString& modelName, const QString& label);

// The device-authorization grant: a device code and a user code, then polling until the user approved.
namespace DeviceAPIClient {

// One poll of the token endpoint: the tokens, or the code of a pending answer ("authorization_pending"
// or "slow_down").
struct PendingExchange
{
    QString code;
};
using ExchangeResult = std::variant<DeviceTokenPayload, PendingExchange>;

QCoro::Task<DeviceAuthorizeResponse> authorizeDevice(CancelToken cancel = {});
QCoro::Task<ExchangeResult> exchangeDeviceCode(QString deviceCode, CancelToken cancel = {});

// Polls at once and then after each wait: `interval` seconds (at least 1) after a pending answer, 5 s
// more from every "slow_down" on, and the current interval after a transient failure. Keeps no deadline
// of its own. Raises `cancelled` as soon as `cancel` fires, and every other error unchanged.
QCoro::Task<DeviceTokenPayload> waitForDeviceToken(
    QString deviceCode, qint64 interval, CancelToken cancel = {}, Clock* clock = &Clock::system());

} // namespace DeviceAPIClient

} // namespace vantrel
