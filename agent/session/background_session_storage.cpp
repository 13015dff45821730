#include "agent/session/background_session_storage.h"

#include "platform/logging/logger.h"

#include <QPointer>

#include <qcorosignal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const Logger& keychainLog()
{
    static const Logger log(u"keychain"_s);
    return log;
}

} // namespace

// What the worker and the object share. The worker keeps it alive, so that a keyring call still waiting when
// the object goes (an unanswered prompt at the end of the process) touches nothing that is gone.
struct BackgroundSessionStorage::Shared
{
    std::shared_ptr<KeychainSessionStorage> keyring;

    std::mutex mutex;
    // Work for the worker: a change, or the end.
    std::condition_variable wake;
    // The worker has nothing left to do.
    std::condition_variable idle;

    StoredDeviceSession memory;
    bool loaded = false;
    // `memory` changed since the worker last took it.
    bool changed = false;
    // The keyring holds a session, as far as the worker knows: an empty memory only has to be removed then.
    bool keyringHolds = false;
    bool busy = false;
    bool working = false;
    bool stopping = false;
    // Hands a signal to the object's thread; cleared when the object goes.
    std::function<void(void (BackgroundSessionStorage::*)())> emitLater;

    void setBusy(bool value, std::unique_lock<std::mutex>& lock)
    {
        busy = value;
        notify(&BackgroundSessionStorage::busyChanged, lock);
    }

    void notify(void (BackgroundSessionStorage::*signal)(), std::unique_lock<std::mutex>&)
    {
        if (emitLater)
            emitLater(signal);
    }

    void run()
    {
        readKeyring();
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return changed || stopping; });
            if (!changed)
                break;
            const StoredDeviceSession wanted = memory;
            changed = false;
            const bool removes = wanted.isEmpty();
            if (removes && !keyringHolds) {
                idle.notify_all();
                continue;
            }
            setBusy(true, lock);
            lock.unlock();
            const std::optional<QString> failure = removes ? keyring->clearChecked() : keyring->saveChecked(wanted);
            if (failure)
                keychainLog().error(u"keychain %1 failed reason=%2"_s.arg(removes ? u"clear"_s : u"save"_s, *failure));
            lock.lock();
            if (!failure)
                keyringHolds = !removes;
            setBusy(false, lock);
            idle.notify_all();
        }
        working = false;
        idle.notify_all();
    }

    // The keyring is unlocked, and may prompt, only when it holds the session.
    void readKeyring()
    {
        const SecretStore::Found found = keyring->findStored();
        KeychainSessionStorage::Loaded stored;
        if (found.failure) {
            keychainLog().error(u"keychain read failed reason=%1"_s.arg(*found.failure));
        } else if (found.found) {
            std::unique_lock lock(mutex);
            setBusy(true, lock);
            lock.unlock();
            stored = keyring->loadChecked();
            if (stored.failure)
                keychainLog().error(u"keychain read failed reason=%1"_s.arg(*stored.failure));
            lock.lock();
            setBusy(false, lock);
        }
        std::unique_lock lock(mutex);
        keyringHolds = found.found;
        // A change made meanwhile is newer than what the keyring held.
        if (!changed && stored.session)
            memory = *stored.session;
        loaded = true;
        notify(&BackgroundSessionStorage::loadedChanged, lock);
        idle.notify_all();
    }
};

BackgroundSessionStorage::BackgroundSessionStorage(std::shared_ptr<KeychainSessionStorage> keyring, QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->keyring = std::move(keyring);
    // Called under the lock, which the destructor takes before it clears this: the object is still alive, and
    // a call it queued is dropped if it goes before the call runs.
    m_shared->emitLater = [this](void (BackgroundSessionStorage::*signal)()) {
        QMetaObject::invokeMethod(
            this, [this, signal] { emit(this->*signal)(); }, Qt::QueuedConnection);
    };
}

BackgroundSessionStorage::~BackgroundSessionStorage()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->emitLater = nullptr;
        m_shared->stopping = true;
        m_shared->wake.notify_all();
    }
    std::unique_lock lock(m_shared->mutex);
    if (!m_shared->working)
        return;
    if (!m_shared->idle.wait_for(lock, kFinalWritePatience, [&] { return !m_shared->working; }))
        keychainLog().error(u"keychain writes left unfinished at exit"_s);
}

void BackgroundSessionStorage::start()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->working)
        return;
    m_shared->working = true;
    std::thread([shared = m_shared] { shared->run(); }).detach();
}

bool BackgroundSessionStorage::isLoaded() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->loaded;
}

QCoro::Task<> BackgroundSessionStorage::loaded()
{
    const QPointer<BackgroundSessionStorage> self(this);
    while (self && !isLoaded())
        co_await qCoro(this, &BackgroundSessionStorage::loadedChanged);
}

bool BackgroundSessionStorage::isBusy() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->busy;
}

std::optional<StoredDeviceSession> BackgroundSessionStorage::load()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->memory.isEmpty())
        return std::nullopt;
    return m_shared->memory;
}

bool BackgroundSessionStorage::save(const StoredDeviceSession& session)
{
    std::lock_guard lock(m_shared->mutex);
    if (session == m_shared->memory)
        return true;
    m_shared->memory = session;
    m_shared->changed = true;
    m_shared->wake.notify_all();
    return true;
}

void BackgroundSessionStorage::clear()
{
    save(StoredDeviceSession {});
}

bool BackgroundSessionStorage::waitUntilWritten(std::chrono::milliseconds patience)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->idle.wait_for(lock, patience,
        [&] { return !m_shared->working || (m_shared->loaded && !m_shared->changed && !m_shared->busy); });
}

} // namespace vantrel
