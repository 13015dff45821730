/*
 * Turns a received request into the pieces a handler looks at, and builds the JSON envelopes it
 * answers with. The data, error and empty builders all end in raw, which fills in status and body
 * alone, so extra headers are set on the returned reply afterwards.
 */
#include "tools/device_service_emulator/emulator_types.h"

#include <QJsonDocument>

namespace vantrel::emulator {

QString ReceivedRequest::path() const
{
    const qsizetype query = target.indexOf(QLatin1Char('?'));
    // "/a/b?x=1" gives "/a/b"; a target without a query comes back whole.
    return query < 0 ? target : target.left(query);
}

QByteArray ReceivedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonObject ReceivedRequest::jsonBody() const
{
    // Malformed JSON or an array also ends as an empty object, so a handler sees it as missing
    // fields.
    return QJsonDocument::fromJson(body).object();
}

EmulatorReply EmulatorReply::data(const QJsonValue& value)
{
    return raw(200, QJsonDocument(QJsonObject {{QStringLiteral("data"), value}}).toJson(QJsonDocument::Compact));
}

EmulatorReply EmulatorReply::error(
    int status, const QString& code, const QString& message, const std::optional<QString>& reason)
{
    QJsonObject error {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    if (reason)
        error.insert(QStringLiteral("reason"), *reason);
    return raw(status, QJsonDocument(QJsonObject {{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact));
}

EmulatorReply EmulatorReply::empty(int status)
{
    return raw(status, {});
}

EmulatorReply EmulatorReply::raw(int status, QByteArray body)
{
    return EmulatorReply {status, std::move(body)};
}

} // namespace vantrel::emulator
