#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace vantrel {

// Attribute names and values that identify one secret.
using SecretAttributes = QMap<QString, QString>;

// The user's secret store. Calls are synchronous and may block briefly on the store's service.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The secret matched by `attributes`; none when there is none or the store cannot be reached.
    virtual std::optional<QByteArray> read(const SecretAttributes& attributes) = 0;
    // Creates the secret, or replaces the one with these attributes.
    virtual bool write(const SecretAttributes& attributes, const QByteArray& secret) = 0;
    // Removes the secrets matched by `attributes`; true unless the store failed, also when none existed.
    virtual bool remove(const SecretAttributes& attributes) = 0;
};

} // namespace vantrel
