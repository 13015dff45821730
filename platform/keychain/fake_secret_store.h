#pragma once

#include "platform/keychain/secret_store.h"

#include <mutex>

namespace vantrel {

// An in-memory secret store for tests; it can be told to refuse writes.
class FakeSecretStore final : public SecretStore
{
public:
    std::optional<QByteArray> read(const SecretAttributes& attributes) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_secrets.constFind(attributes);
        if (it == m_secrets.constEnd())
            return std::nullopt;
        return *it;
    }

    bool write(const SecretAttributes& attributes, const QByteArray& secret) override
    {
        std::lock_guard lock(m_mutex);
        if (m_refusesWrites)
            return false;
        m_secrets.insert(attributes, secret);
        return true;
    }

    bool remove(const SecretAttributes& attributes) override
    {
        std::lock_guard lock(m_mutex);
        m_secrets.remove(attributes);
        return true;
    }

    void setRefusesWrites(bool refuses)
    {
        std::lock_guard lock(m_mutex);
        m_refusesWrites = refuses;
    }

    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_secrets.size();
    }

private:
    mutable std::mutex m_mutex;
    QMap<SecretAttributes, QByteArray> m_secrets;
    bool m_refusesWrites = false;
};

} // namespace vantrel
