/*
 * Builds the exception types for device API and transport failures and answers two questions about
 * a caught one: whether trying again may help, and which sentence to show the user. Named
 * factories fill in the fields that fit their case, and the constructors prepare the UTF-8 bytes
 * that what() hands out. isTransientNetworkError and failureDescription look at the type first,
 * then the kind, and only then at a status or network code, because different kinds can carry the
 * same code.
 */
#include "core/device_api_error.h"

#include "core/kit/json.h"

namespace vantrel {

DeviceAPIError::DeviceAPIError(Case kind, QString code, QString text, std::optional<QString> reason, int status)
    : m_case(kind)
    , m_code(std::move(code))
    , m_text(std::move(text))
    , m_reason(std::move(reason))
    , m_status(status)
{
    // what() is noexcept and returns a bare pointer, so its bytes are prepared here and live as
    // long as the object. This has to run after the initialisers, since description() reads
    // m_case, m_text and m_status.
    m_what = description().toUtf8();
}

DeviceAPIError DeviceAPIError::api(QString code, QString message, std::optional<QString> reason)
{
    return DeviceAPIError(Case::api, std::move(code), std::move(message), std::move(reason), 0);
}

DeviceAPIError DeviceAPIError::http(int status)
{
    return DeviceAPIError(Case::http, {}, {}, std::nullopt, status);
}

DeviceAPIError DeviceAPIError::message(QString text)
{
    return DeviceAPIError(Case::message, {}, std::move(text), std::nullopt, 0);
}

DeviceAPIError DeviceAPIError::cancelled()
{
    return DeviceAPIError(Case::cancelled, {}, {}, std::nullopt, 0);
}

DeviceAPIError DeviceAPIError::missingToken()
{
    return DeviceAPIError(Case::missingToken, {}, {}, std::nullopt, 0);
}

DeviceAPIError DeviceAPIError::deviceRevoked()
{
    return DeviceAPIError(Case::deviceRevoked, {}, {}, std::nullopt, 0);
}

// Only the error envelope counts: http(401) has an empty code and another case, so it answers
// false.
bool DeviceAPIError::isUnauthorized() const
{
    return m_case == Case::api && m_code == QLatin1String("unauthorized");
}

QString DeviceAPIError::description() const
{
    // There is no default branch, so a compiler can warn when a new Case has no text;
    // Q_UNREACHABLE below makes falling out of the switch undefined behaviour.
    switch (m_case) {
    case Case::api:
    case Case::message:
        return m_text;
    case Case::http:
        return QStringLiteral("The Vantrel service returned HTTP %1.").arg(m_status);
    case Case::cancelled:
        return QStringLiteral("Linking was cancelled.");
    case Case::missingToken:
        return QStringLiteral("Device access token is required.");
    case Case::deviceRevoked:
        return QStringLiteral("This device is no longer linked to Vantrel Pro.");
    }
    Q_UNREACHABLE();
}

UnauthorizedReason unauthorizedReason(const QString& reason)
{
    static const std::pair<QLatin1StringView, UnauthorizedReason> kReasons[] = {
        {QLatin1StringView("token_missing"), UnauthorizedReason::tokenMissing},
        {QLatin1StringView("token_expired"), UnauthorizedReason::tokenExpired},
        {QLatin1StringView("token_invalid"), UnauthorizedReason::tokenInvalid},
        {QLatin1StringView("device_revoked"), UnauthorizedReason::deviceRevoked},
        {QLatin1StringView("refresh_invalid"), UnauthorizedReason::refreshInvalid},
        {QLatin1StringView("account_deleted"), UnauthorizedReason::accountDeleted},
    };
    // The comparison is case-sensitive and nothing is trimmed, so "token_expired" gives
    // tokenExpired, while "Token_Expired" or an empty string runs through the whole table and
    // gives other.
    for (const auto& [text, value] : kReasons) {
        if (reason == text)
            return value;
    }
    return UnauthorizedReason::other;
}

// m_what is made from m_text, not from the parameter, which has been moved from by then. This
// relies on m_text being declared before m_what, as members are initialised in declaration order.
TransportError::TransportError(Kind kind, QNetworkReply::NetworkError error, QString text)
    : m_kind(kind)
    , m_error(error)
    , m_text(std::move(text))
    , m_what(m_text.toUtf8())
{ }

// Code outside the class can construct only the network kind directly; the other kinds come from
// the factories, which give each its fixed code.
TransportError::TransportError(QNetworkReply::NetworkError error, QString text)
    : TransportError(Kind::network, error, std::move(text))
{ }

// Shares its code with a handshake that was cut short, which counts as transient. Only the kind
// keeps a rejected certificate from being classed the same way.
TransportError TransportError::certificateRejected(QString text)
{
    return TransportError(Kind::certificateRejected, QNetworkReply::SslHandshakeFailedError, std::move(text));
}

// Carries the same network code as cancelled(), yet a time-out is transient and a cancellation is
// not, so callers must tell them apart by kind.
TransportError TransportError::timedOut()
{
    return TransportError(
        Kind::timedOut, QNetworkReply::OperationCanceledError, QStringLiteral("The request timed out."));
}

TransportError TransportError::cancelled()
{
    return TransportError(
        Kind::cancelled, QNetworkReply::OperationCanceledError, QStringLiteral("The request was cancelled."));
}

namespace {

// Qt's counterparts of the failures a moving or briefly absent network causes: time-out, unknown host,
// refused connection, connection lost, no usable network, a TLS handshake cut short, and the catch-all
// of the network layer. Cancellation is not among them, nor a certificate that was not trusted, which
// comes as a handshake failure too but is told apart before it gets here.
bool isTransientNetworkCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    // Whatever is not listed counts as lasting, proxy failures included.
    default:
        return false;
    }
}

} // namespace

bool isTransientNetworkError(const std::exception& error)
{
    if (const auto* api = dynamic_cast<const DeviceAPIError*>(&error)) {
        if (api->kind() != DeviceAPIError::Case::http)
            return false;
        const int status = api->status();
        // For example, 503 and 429 give true and 404 gives false. There is no upper bound, so 600
        // would count too.
        return status == 408 || status == 429 || status >= 500;
    }
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        switch (transport->kind()) {
        case TransportError::Kind::timedOut:
            return true;
        case TransportError::Kind::certificateRejected:
        case TransportError::Kind::cancelled:
            return false;
        case TransportError::Kind::network:
            return isTransientNetworkCode(transport->networkError());
        }
    }
    return false;
}

namespace {

// One sentence for each kind of transport failure; the failure's own text is the network library's, for logs.
QString transportFailureText(const TransportError& error)
{
    switch (error.kind()) {
    case TransportError::Kind::timedOut:
        return QStringLiteral("Vantrel took too long to answer. Check your internet connection and try again.");
    case TransportError::Kind::certificateRejected:
        return QStringLiteral("Couldn’t connect to Vantrel securely because its certificate isn’t trusted. Check "
                              "the system’s date and time, or ask your network administrator.");
    case TransportError::Kind::cancelled:
        return QStringLiteral("The request was cancelled.");
    case TransportError::Kind::network:
        break;
    }
    switch (error.networkError()) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("Couldn’t connect to Vantrel. Check your internet connection and try again.");
    // A rejected certificate has this code too but has already returned above, so this sentence
    // does not mention trust.
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral(
            "Couldn’t set up a secure connection to Vantrel. Check your internet connection and try again.");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral(
            "Couldn’t connect to Vantrel through the proxy. Check your proxy settings and try again.");
    default:
        return QStringLiteral("Vantrel’s answer couldn’t be used. Try again later.");
    }
}

} // namespace

// Rethrowing lets the handlers sort the failure by type. The first match wins, so std::exception
// has to stay last. The pointer must not be null, which std::rethrow_exception does not allow, and
// a thrown object that no handler matches leaves the function.
QString failureDescription(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceAPIError& error) {
        return error.description();
    } catch (const TransportError& error) {
        return transportFailureText(error);
    } catch (const json::DecodeError&) {
        return QStringLiteral("Vantrel’s answer couldn’t be read. Try again later.");
    } catch (const std::exception&) {
        return QStringLiteral("Something went wrong. Try again.");
    }
}

} // namespace vantrel
