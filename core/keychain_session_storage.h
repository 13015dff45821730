#pragma once

#include "core/device_session_storage.h"
#include "platform/keychain/secret_store.h"

#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

// The device session as one secret of the user's secret store, identified by the agent's bundle
// identifier as "service", the account and, when set, the access group. Its value is the session's JSON.
// Each call goes to the store and waits for it (see `SecretStore`).
class KeychainSessionStorage final : public DeviceSessionStorage
{
public:
    struct Loaded
    {
        std::optional<StoredDeviceSession> session;
        // Why nothing could be loaded: the store failed, or what it holds does not decode.
        std::optional<QString> failure;
    };

    KeychainSessionStorage(QString account, std::optional<QString> accessGroup, std::shared_ptr<SecretStore> secrets);

    // Account "vantrel.device.session" in the team's app-group access group, in `secrets`.
    static std::shared_ptr<KeychainSessionStorage> makeDefault(std::shared_ptr<SecretStore> secrets);

    std::optional<StoredDeviceSession> load() override { return loadChecked().session; }
    // The empty session removes the secret and counts as stored whatever the removal gave.
    bool save(const StoredDeviceSession& session) override;
    void clear() override { clearChecked(); }

    // Whether a session is stored, asked without unlocking the store, so without a prompt.
    SecretStore::Found findStored() const;
    Loaded loadChecked() const;
    // These tell the store's reason when they fail.
    std::optional<QString> saveChecked(const StoredDeviceSession& session) const;
    std::optional<QString> clearChecked() const;

    const QString& account() const { return m_account; }
    const std::optional<QString>& accessGroup() const { return m_accessGroup; }

private:
    SecretAttributes keychainQuery() const;

    QString m_account;
    std::optional<QString> m_accessGroup;
    std::shared_ptr<SecretStore> m_secrets;
};

} // namespace vantrel
