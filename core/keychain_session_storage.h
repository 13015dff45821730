#pragma once

#include "core/device_session_storage.h"
#include "platform/keychain/secret_store.h"

#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

// The device session as one secret of the user's secret store, identified by the agent's bundle
// identifier as "service", the account and, when set, the access group. Its value is the session's JSON.
class KeychainSessionStorage final : public DeviceSessionStorage
{
public:
    KeychainSessionStorage(QString account, std::optional<QString> accessGroup, std::shared_ptr<SecretStore> secrets);

    // Account "vantrel.device.session" in the team's app-group access group, in `secrets`.
    static std::shared_ptr<KeychainSessionStorage> makeDefault(std::shared_ptr<SecretStore> secrets);

    std::optional<StoredDeviceSession> load() override;
    // The empty session removes the secret and counts as stored whatever the removal gave.
    bool save(const StoredDeviceSession& session) override;
    void clear() override;

    const QString& account() const { return m_account; }
    const std::optional<QString>& accessGroup() const { return m_accessGroup; }

private:
    SecretAttributes keychainQuery() const;

    QString m_account;
    std::optional<QString> m_accessGroup;
    std::shared_ptr<SecretStore> m_secrets;
};

} // namespace vantrel
