/*
 * Creates throwaway certificates with OpenSSL and runs a loopback server that either completes TLS
 * or breaks the handshake in a chosen way. makeIdentity builds a key and a certificate,
 * self-signed or signed by the issuer passed in, and returns them as Qt objects by way of PEM.
 * Only a serving server needs such an identity. ScopedTrustedAuthority adds an authority to Qt's
 * process-wide default configuration, so that clients starting from that default can accept the
 * chain.
 */
#include "tests/support/tls_test_server.h"

#include <QSslServer>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vantrel::test {

namespace {

template <typename T, void (*Free)(T*)> struct Freer
{
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

void require(bool ok, const char* step)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + step);
}

QByteArray pem(const std::function<int(BIO*)>& write)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    require(bio && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The result must be a copy, since data points into memory that the BIO frees on return.
    return QByteArray(data, static_cast<qsizetype>(size));
}

// Builds the extension from its configuration text. The context names the certificates that values
// such as "hash" and "keyid" are worked out from, so their public keys must already be set.
void addExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    require(extension, "extension");
    // Stores a copy of its own, so the original is still freed here; -1 appends at the end.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

} // namespace

TestIdentity makeIdentity(const CertificateRequest& request, const TestIdentity* issuer)
{
    const KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    const CertPtr certificate(X509_new());
    require(certificate != nullptr, "certificate");
    // The field counts from zero, so 2 means X.509 version 3, which extensions need.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit, so a first byte of 0xff becomes 0x7f and the encoded number needs no
    // extra leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Both bounds are taken as seconds from now; a validUntil of -60 gives a certificate that ran
    // out a minute ago.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(request.validFrom.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(request.validUntil.count()));
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    const QByteArray commonName = request.commonName.toUtf8();
    X509_NAME_add_entry_by_txt(
        subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0);

    // The issuer's certificate and key, or this one's own for a self-signed certificate.
    CertPtr issuerCertificate;
    KeyPtr issuerKey;
    if (issuer) {
        const QByteArray certificatePem = issuer->certificate.toPem();
        const QByteArray keyPem = issuer->key.toPem();
        // The BIO reads the array in place without copying it, so the PEM arrays must outlive both
        // BIOs.
        const BioPtr certificateBio(BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())));
        const BioPtr keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
        issuerCertificate.reset(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
        issuerKey.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
        require(issuerCertificate && issuerKey, "issuer");
    }
    X509* signer = issuer ? issuerCertificate.get() : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));

    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    // Refers to the issuer's subject key identifier, which the call above puts into each
    // certificate built here, so a verifier can pair the two.
    if (issuer)
        addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (request.authority) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    QStringList alternativeNames;
    for (const QString& name : request.dnsNames)
        alternativeNames.append(QStringLiteral("DNS:") + name);
    for (const QString& address : request.ipAddresses)
        alternativeNames.append(QStringLiteral("IP:") + address);
    if (!alternativeNames.isEmpty())
        addExtension(certificate.get(), signer, NID_subject_alt_name, alternativeNames.join(u',').toUtf8());

    // Signing comes after the last change because the signature covers all the fields above. It
    // returns the signature's size, hence the test for more than zero.
    require(X509_sign(certificate.get(), issuer ? issuerKey.get() : key.get(), EVP_sha256()) > 0, "signature");
    const QByteArray keyPem = pem(
        [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    const QByteArray certificatePem = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    return {QSslKey(keyPem, QSsl::Ec), QSslCertificate(certificatePem)};
}

TlsTestServer::TlsTestServer(Behaviour behaviour, const std::optional<TestIdentity>& identity)
{
    if (behaviour == Behaviour::serve) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // With Behaviour::serve and no identity, value() throws.
        configuration.setLocalCertificate(identity.value().certificate);
        configuration.setPrivateKey(identity.value().key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    QTcpServer* server = m_server.get();
    // For QSslServer a connection becomes pending only after the TLS handshake, so the bytes read
    // below are already decrypted; for the plain server they are the client's raw handshake bytes.
    QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [server, behaviour] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, behaviour, received] {
                received->append(socket->readAll());
                switch (behaviour) {
                case Behaviour::serve:
                    // Requests without a body: the head is the whole request.
                    if (received->contains("\r\n\r\n")) {
                        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                    }
                    return;
                case Behaviour::cutHandshake:
                    socket->abort();
                    return;
                case Behaviour::answerPlainText:
                    // The client is waiting for a TLS record here, so plain text makes its
                    // handshake fail.
                    socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                    return;
                }
            });
        }
    });
    m_server->listen(QHostAddress::LocalHost);
}

QString TlsTestServer::origin() const
{
    // The scheme is https for the plain TCP behaviours too, so that the client starts a handshake
    // with them.
    return QStringLiteral("https://127.0.0.1:%1").arg(m_server->serverPort());
}

ScopedTrustedAuthority::ScopedTrustedAuthority(const QSslCertificate& authority)
    : m_previous(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration trusting = m_previous;
    trusting.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

// Puts back the whole saved configuration, so nested scopes must end in reverse order, and other
// changes made to the default meanwhile are lost.
ScopedTrustedAuthority::~ScopedTrustedAuthority()
{
    QSslConfiguration::setDefaultConfiguration(m_previous);
}

} // namespace vantrel::test
