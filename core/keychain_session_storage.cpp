/*
 * Keeps the device session as one encoded entry in a secret store. Finding, reading, writing and
 * removing all go through the same lookup attributes, so they address the same entry. The checked
 * methods carry the failure text; load, save and clear reduce it to the plain answers of the
 * storage interface.
 */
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
    // Without a group the attribute is absent from the query rather than present and empty.
    if (m_accessGroup)
        query.insert(QStringLiteral("accessGroup"), *m_accessGroup);
    return query;
}

SecretStore::Found KeychainSessionStorage::findStored() const
{
    return m_secrets->find(keychainQuery());
}

KeychainSessionStorage::Loaded KeychainSessionStorage::loadChecked() const
{
    const SecretStore::Read read = m_secrets->read(keychainQuery());
    // When the store reports neither a secret nor a failure, both results stay empty, which lets
    // callers tell "nothing stored" from a store that failed.
    if (read.failure || !read.secret)
        return {std::nullopt, read.failure};
    // A value that does not decode is reported but not removed here, so it stays in the store
    // until a save or a clear.
    auto session = json::decode<StoredDeviceSession>(*read.secret);
    if (!session)
        return {std::nullopt, QStringLiteral("the stored session does not decode")};
    return {std::move(session), std::nullopt};
}

bool KeychainSessionStorage::save(const StoredDeviceSession& session)
{
    const std::optional<QString> failure = saveChecked(session);
    return session.isEmpty() || !failure;
}

std::optional<QString> KeychainSessionStorage::saveChecked(const StoredDeviceSession& session) const
{
    // An empty session is represented by the absence of the secret, never by an encoded empty
    // value.
    if (session.isEmpty())
        return clearChecked();
    const QByteArray data = encodeMessage(session);
    // Returning before the write leaves the previously stored session in place when encoding
    // fails.
    if (data.isEmpty())
        return QStringLiteral("the session does not encode");
    return m_secrets->write(keychainQuery(), data);
}

std::optional<QString> KeychainSessionStorage::clearChecked() const
{
    return m_secrets->remove(keychainQuery());
}

} // namespace vantrel
