#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace vantrel {

// Attribute names and values that identify one secret.
using SecretAttributes = QMap<QString, QString>;

// The user's secret store. Calls are synchronous and may block for as long as the store's service takes,
// an unlock prompt that waits for the user included: callers keep them off the interface's thread. A call
// that fails tells the store's reason.
class SecretStore
{
public:
    struct Read
    {
        // None when no secret matches.
        std::optional<QByteArray> secret;
        // Set when the store could not be asked (no service, a refused prompt).
        std::optional<QString> failure;
    };

    struct Found
    {
        bool found = false;
        std::optional<QString> failure;
    };

    virtual ~SecretStore() = default;

    // Whether a secret matches `attributes`, asked without unlocking anything, so without a prompt.
    virtual Found find(const SecretAttributes& attributes) = 0;
    // The secret matched by `attributes`, unlocking it when it is locked.
    virtual Read read(const SecretAttributes& attributes) = 0;
    // Creates the secret, or replaces the one with these attributes; the failure's reason, or none.
    virtual std::optional<QString> write(const SecretAttributes& attributes, const QByteArray& secret) = 0;
    // Removes the secrets matched by `attributes`, also when none existed; the failure's reason, or none.
    virtual std::optional<QString> remove(const SecretAttributes& attributes) = 0;
};

} // namespace vantrel
