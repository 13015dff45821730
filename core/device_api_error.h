#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>

namespace vantrel {

// The typed error of the device API and the token operations; its description is the text users see.
class DeviceAPIError final : public std::exception
{
public:
    enum class Case { api, http, message, cancelled, missingToken, deviceRevoked };

    static DeviceAPIError api(QString code, QString message, std::optional<QString> reason);
    static DeviceAPIError http(int status);
    static DeviceAPIError message(QString text);
    static DeviceAPIError cancelled();
    static DeviceAPIError missingToken();
    static DeviceAPIError deviceRevoked();

    Case kind() const { return m_case; }
    // `api`: the envelope's code and reason; `message`: the text; empty otherwise.
    const QString& code() const { return m_code; }
    const std::optional<QString>& reason() const { return m_reason; }
    // `http`: the status; 0 otherwise.
    int status() const { return m_status; }

    bool isUnauthorized() const;

    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    DeviceAPIError(Case kind, QString code, QString text, std::optional<QString> reason, int status);

    Case m_case;
    QString m_code;
    QString m_text;
    std::optional<QString> m_reason;
    int m_status;
    QByteArray m_what;
};

// The reason of an "unauthorized" error envelope, compared exactly.
enum class UnauthorizedReason {
    tokenMissing,
    tokenExpired,
    tokenInvalid,
    deviceRevoked,
    refreshInvalid,
    accountDeleted,
    other
};

UnauthorizedReason unauthorizedReason(const QString& reason);

// An exchange that ended without an HTTP response: a network failure, a server certificate that was not
// trusted (untrusted issuer, another host's name, expired, ...), one of the transport's own time-outs, or
// the caller's cancellation.
class TransportError final : public std::exception
{
public:
    enum class Kind { network, certificateRejected, timedOut, cancelled };

    TransportError(QNetworkReply::NetworkError error, QString text);
    static TransportError certificateRejected(QString text);
    static TransportError timedOut();
    static TransportError cancelled();

    Kind kind() const { return m_kind; }
    // `network`: Qt's error code; OperationCanceledError for the other kinds.
    QNetworkReply::NetworkError networkError() const { return m_error; }
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    TransportError(Kind kind, QNetworkReply::NetworkError error, QString text);

    Kind m_kind;
    QNetworkReply::NetworkError m_error;
    QString m_text;
    QByteArray m_what;
};

// Whether a failure is worth another attempt after a pause: `http` 408, 429 and 5xx, a transport
// time-out, and the network failures that a changing or briefly absent network causes. A rejected
// certificate is not: it fails the same way until someone changes the server or the machine's trust.
bool isTransientNetworkError(const std::exception& error);

// The text a user sees for a failed operation: a device API error's description; for a transport failure
// (whose own text is the network library's, for logs) or an unreadable reply, a sentence of ours for its
// kind; a general one for anything else.
QString failureDescription(const std::exception_ptr& failure);

} // namespace vantrel
