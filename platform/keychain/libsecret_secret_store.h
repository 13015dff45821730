#pragma once

#include "platform/keychain/secret_store.h"

namespace vantrel {

// The Secret Service of the user's session bus, through libsecret. Secrets live in the default collection
// under the agent's schema, whose attributes are "service", "account" and "accessGroup"; a read or write
// with any other attribute fails.
class LibsecretSecretStore final : public SecretStore
{
public:
    std::optional<QByteArray> read(const SecretAttributes& attributes) override;
    bool write(const SecretAttributes& attributes, const QByteArray& secret) override;
    bool remove(const SecretAttributes& attributes) override;
};

} // namespace vantrel
