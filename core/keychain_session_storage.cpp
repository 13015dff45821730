#include "core/keychain_session_storage.h"

#include "core/kit/build_settings.h"
#include "core/kit/identifiers.h"
#include "core/kit/json.h"
#include "core/message_coding.h"

namespace vantrel {

KeychainSessionStorage::KeychainSessionStorage(
    QString account, std::optional<QString> accessGroup, std::shared_ptr<SecretStore> secrets)
    : m_account(std::move(account))
    , m_accessGroup(std::move(accessGroup))
    , m_secrets(std::move(secrets))
{ }

std::shared_ptr<KeychainSessionStorage> KeychainSessionStorage::makeDefault(std::shared_ptr<SecretStore> secrets)
{
    return std::make_shared<KeychainSessionStorage>(QStringLiteral("vantrel.device.session"),
        QStringLiteral("%1.%2").arg(QLatin1String(build::kTeamIdentifier), QLatin1String(ids::kAppGroup)),
        std::move(secrets));
}

SecretAttributes KeychainSessionStorage::keychainQuery() const
{
    SecretAttributes query {{QStringLiteral("service"), QLatin1String(ids::kAgentBundleIdentifier)},
        {QStringLiteral("account"), m_account}};
    if (m_accessGroup)
        query.insert(QStringLiteral("accessGroup"), *m_accessGroup);
    return query;
}

std::optional<StoredDeviceSession> KeychainSessionStorage::load()
{
    const auto data = m_secrets->read(keychainQuery());
    return data ? json::decode<StoredDeviceSession>(*data) : std::nullopt;
}

bool KeychainSessionStorage::save(const StoredDeviceSession& session)
{
    if (session.isEmpty()) {
        m_secrets->remove(keychainQuery());
        return true;
    }
    const QByteArray data = encodeMessage(session);
    return !data.isEmpty() && m_secrets->write(keychainQuery(), data);
}

void KeychainSessionStorage::clear()
{
    m_secrets->remove(keychainQuery());
}

} // namespace vantrel
