#pragma once

#include "platform/keychain/secret_store.h"

#include <QList>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vantrel {

// An in-memory secret store for tests that keeps the real one's contract: a locked keyring holds every call
// that needs it unlocked (reading, writing, removing) until the test answers the unlock prompt, however long
// that takes, and a session without a Secret Service fails every call with the bus's reason. `find` never
// prompts. Calls may come from any thread.
class FakeSecretStore final : public SecretStore
{
public:
    // What libsecret reports when no service owns the name on the session bus.
    static inline const QString kNoServiceReason
        = QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files");
    static inline const QString kDismissedReason = QStringLiteral("Prompt dismissed");

    Found find(const SecretAttributes& attributes) override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        if (m_serviceMissing)
            return {false, kNoServiceReason};
        return {findEntry(attributes) != m_secrets.end(), std::nullopt};
    }

    Read read(const SecretAttributes& attributes) override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        if (const auto failure = unlock(lock))
            return {std::nullopt, failure};
        const auto it = findEntry(attributes);
        if (it == m_secrets.end())
            return {};
        return {it->second, std::nullopt};
    }

    std::optional<QString> write(const SecretAttributes& attributes, const QByteArray& secret) override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        if (const auto failure = unlock(lock))
            return failure;
        if (m_refusesWrites)
            return QStringLiteral("the collection is read-only");
        if (const auto it = findEntry(attributes); it != m_secrets.end())
            it->second = secret;
        else
            m_secrets.append({attributes, secret});
        return std::nullopt;
    }

    std::optional<QString> remove(const SecretAttributes& attributes) override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        if (const auto failure = unlock(lock))
            return failure;
        m_secrets.removeIf([&](const auto& entry) { return entry.first == attributes; });
        return std::nullopt;
    }

    // The keyring is locked: the next call that needs it shows the unlock prompt and waits on it.
    void lock()
    {
        std::lock_guard guard(m_mutex);
        m_locked = true;
    }

    // A call waits on the unlock prompt now.
    bool isPrompting() const
    {
        std::lock_guard guard(m_mutex);
        return m_prompting;
    }

    // The user's answer to the prompt: unlocked, or dismissed (the waiting call fails).
    void answerPrompt(bool unlocks)
    {
        std::lock_guard guard(m_mutex);
        m_answer = unlocks;
        m_answered.notify_all();
    }

    void setServiceMissing(bool missing)
    {
        std::lock_guard guard(m_mutex);
        m_serviceMissing = missing;
    }

    void setRefusesWrites(bool refuses)
    {
        std::lock_guard guard(m_mutex);
        m_refusesWrites = refuses;
    }

    qsizetype count() const
    {
        std::lock_guard guard(m_mutex);
        return m_secrets.size();
    }

    // Calls made so far, failed ones included.
    int calls() const
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }

private:
    using Entries = QList<std::pair<SecretAttributes, QByteArray>>;

    Entries::iterator findEntry(const SecretAttributes& attributes)
    {
        return std::find_if(
            m_secrets.begin(), m_secrets.end(), [&](const auto& entry) { return entry.first == attributes; });
    }

    // Prompts while the keyring is locked and waits for the answer; the failure's reason, or none.
    std::optional<QString> unlock(std::unique_lock<std::mutex>& lock)
    {
        if (m_serviceMissing)
            return kNoServiceReason;
        if (!m_locked)
            return std::nullopt;
        m_prompting = true;
        m_answer.reset();
        m_answered.wait(lock, [&] { return m_answer.has_value(); });
        m_prompting = false;
        if (!*m_answer)
            return kDismissedReason;
        m_locked = false;
        return std::nullopt;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    Entries m_secrets;
    bool m_locked = false;
    bool m_prompting = false;
    std::optional<bool> m_answer;
    bool m_serviceMissing = false;
    bool m_refusesWrites = false;
    int m_calls = 0;
};

} // namespace vantrel
