#pragma once

#include "platform/keychain/secret_store.h"

#include <QList>

#include <algorithm>
#include <mutex>
#include <utility>

namespace vantrel {

// An in-memory secret store for tests; it can be told to refuse writes.
class FakeSecretStore final : public SecretStore
{
public:
    std::optional<QByteArray> read(const SecretAttributes& attributes) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = find(attributes);
        if (it == m_secrets.end())
            return std::nullopt;
        return it->second;
    }

    bool write(const SecretAttributes& attributes, const QByteArray& secret) override
    {
        std::lock_guard lock(m_mutex);
        if (m_refusesWrites)
            return false;
        if (const auto it = find(attributes); it != m_secrets.end())
            it->second = secret;
        else
            m_secrets.append({attributes, secret});
        return true;
    }

    bool remove(const SecretAttributes& attributes) override
    {
        std::lock_guard lock(m_mutex);
        m_secrets.removeIf([&](const auto& entry) { return entry.first == attributes; });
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
    QList<std::pair<SecretAttributes, QByteArray>>::iterator find(const SecretAttributes& attributes)
    {
        return std::find_if(
            m_secrets.begin(), m_secrets.end(), [&](const auto& entry) { return entry.first == attributes; });
    }

    mutable std::mutex m_mutex;
    QList<std::pair<SecretAttributes, QByteArray>> m_secrets;
    bool m_refusesWrites = false;
};

} // namespace vantrel
