#pragma once

#include "platform/keychain/secret_store.h"

namespace vantrel {

// The Secret Service of the user's session bus, through libsecret. Secrets live in the default collection
// under the agent's schema, whose attributes are "service", "account" and "accessGroup"; a call with any
// other attribute fails.
class LibsecretSecretStore final : public SecretStore
{
public:
    Found find(const SecretAttributes& attributes) override;
    Read read(const SecretAttributes& attributes) override;
    std::optional<QString> write(const SecretAttributes& attributes, const QByteArray& secret) override;
    std::optional<QString> remove(const SecretAttributes& attributes) override;
};

} // namespace vantrel
