#pragma once

#include <QCryptographicHash>
#include <QStringList>

namespace vantrel {

// Which DNS queries the tunnel takes: those for the match domains (and names below them) go to `servers`.
struct DNSSettings
{
    QStringList servers;
    QStringList matchDomains;
    // The match domains only route queries; they are never appended to short names.
    bool matchDomainsNoSearch = false;

    bool operator==(const DNSSettings&) const = default;
};

// A digest of the settings: enough to tell whether they changed without keeping a long list of domains.
inline QByteArray fingerprint(const DNSSettings& settings)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QStringList* list : {&settings.servers, &settings.matchDomains}) {
        hash.addData(QByteArrayView(QByteArray::number(list->size())));
        for (const QString& entry : *list) {
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(entry.constData()), entry.size() * 2));
            hash.addData(QByteArrayView("\0", 2)); // a unit no name holds ends each entry
        }
    }
    hash.addData(QByteArrayView(settings.matchDomainsNoSearch ? "1" : "0", 1));
    return hash.result();
}

} // namespace vantrel
