#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <QTcpServer>

#include <chrono>
#include <memory>
#include <optional>

namespace vantrel::test {

// A private key and its certificate, made for one test.
struct TestIdentity
{
    QSslKey key;
    QSslCertificate certificate;
};

struct CertificateRequest
{
    QString commonName;
    QStringList dnsNames;
    QStringList ipAddresses;
    // Relative to now.
    std::chrono::seconds validFrom {-3600};
    std::chrono::seconds validUntil {3600};
    bool authority = false;
};

// A new P-256 key and a certificate for it, signed by `issuer` or, without one, by itself.
TestIdentity makeIdentity(const CertificateRequest& request, const TestIdentity* issuer = nullptr);

// A server on 127.0.0.1 that serves TLS with an identity and answers every request with 204, or that
// breaks off the handshake as a failing network does.
class TlsTestServer final
{
public:
    enum class Behaviour {
        serve,
        // Closes the connection once the client's first handshake bytes have arrived.
        cutHandshake,
        // Answers those bytes with plain text, as a captive portal or a middlebox does.
        answerPlainText,
    };

    explicit TlsTestServer(Behaviour behaviour, const std::optional<TestIdentity>& identity = std::nullopt);

    bool isListening() const { return m_server->isListening(); }
    QString origin() const;

private:
    std::unique_ptr<QTcpServer> m_server;
};

// Makes this process trust `authority` for TLS until the end of the scope.
class ScopedTrustedAuthority final
{
public:
    explicit ScopedTrustedAuthority(const QSslCertificate& authority);
    ~ScopedTrustedAuthority();
    ScopedTrustedAuthority(const ScopedTrustedAuthority&) = delete;
    ScopedTrustedAuthority& operator=(const ScopedTrustedAuthority&) = delete;

private:
    QSslConfiguration m_previous;
};

} // namespace vantrel::test
