#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vantrel::emulator {

// A request as the emulator received it.
struct ReceivedRequest
{
    QByteArray method;
    // Path and query as sent, e.g. "/api/device/policies".
    QString target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The path without the query.
    QString path() const;
    // The first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
    // The body as a JSON object; empty when it is not one.
    QJsonObject jsonBody() const;
};

// What the emulator answers.
struct EmulatorReply
{
    int status = 200;
    QByteArray body;
    // Sent besides Content-Type and Content-Length, e.g. a redirect's "Location".
    QList<QPair<QByteArray, QByteArray>> headers;

    // {"data": value} with status 200.
    static EmulatorReply data(const QJsonValue& value);
    // {"error": {"code", "message"[, "reason"]}} with the status.
    static EmulatorReply error(
        int status, const QString& code, const QString& message, const std::optional<QString>& reason = std::nullopt);
    // A status with an empty body.
    static EmulatorReply empty(int status);
    static EmulatorReply raw(int status, QByteArray body);
};

} // namespace vantrel::emulator
