/*
 * Keeps one device session for the whole process in two places, the program's storage and an
 * in-memory cache, and moves tokens and the revoked mark between them. currentSession() serves the
 * cache and fills it on first use, while operations that save write the storage first and the
 * cache after it. An empty refresh token marks a brokered token, which updateTokens() puts in the
 * cache alone. The storage must be set first, since reaching for a missing one aborts the process.
 */
#include "core/device_session_store.h"

#include "core/kit/locked_box.h"

#include <mutex>

namespace vantrel {

namespace {

struct StoreState
{
    std::mutex storageLock;
    std::shared_ptr<DeviceSessionStorage> storage;

    // Nothing while the cache is not loaded.
    std::mutex cacheLock;
    std::optional<StoredDeviceSession> cache;

    LockedBox<std::shared_ptr<DeviceTokenBroker>> broker;

    // Held across each load-modify-save of the storage and around every save with its cache update, so an
    // operation that read the session before a concurrent `saveTokens` cannot write stale tokens back over
    // it. Taken before the cache lock, never while holding another lock of the store.
    std::mutex writeLock;
};

StoreState& state()
{
    static StoreState s;
    return s;
}

std::shared_ptr<DeviceSessionStorage> currentStorage()
{
    auto& s = state();
    std::lock_guard lock(s.storageLock);
    if (!s.storage)
        qFatal("DeviceSessionStore: used before the program set its session storage");
    // The caller gets its own shared reference, so a storage in use stays alive when
    // replaceSessionStorage() swaps it.
    return s.storage;
}

StoredDeviceSession loadOrEmpty(DeviceSessionStorage& storage)
{
    return storage.load().value_or(StoredDeviceSession {});
}

// Takes the cache lock itself, so the caller must not hold it: std::mutex is not recursive.
void setCache(const StoredDeviceSession& session)
{
    auto& s = state();
    std::lock_guard lock(s.cacheLock);
    s.cache = session;
}

} // namespace

StoredDeviceSession DeviceSessionStore::currentSession()
{
    auto& s = state();
    {
        std::lock_guard lock(s.cacheLock);
        if (s.cache)
            return *s.cache;
    }
    // Loaded with no lock held, so a slow storage does not block others reading the cache. Two
    // threads may both load; the first to fill the cache wins.
    const StoredDeviceSession loaded = loadOrEmpty(*currentStorage());
    std::lock_guard lock(s.cacheLock);
    // Another operation may have filled the cache meanwhile; its value is the newer one.
    if (!s.cache)
        s.cache = loaded;
    return *s.cache;
}

std::optional<DeviceTokens> DeviceSessionStore::currentTokens()
{
    auto tokens = currentSession().tokens;
    if (tokens && tokens->accessToken.isEmpty())
        return std::nullopt;
    return tokens;
}

std::optional<DeviceTokens> DeviceSessionStore::loadStoredTokens()
{
    const auto stored = currentStorage()->load();
    if (!stored || !stored->tokens || stored->tokens->refreshToken.isEmpty())
        return std::nullopt;
    return stored->tokens;
}

std::optional<DeviceTokens> DeviceSessionStore::reloadTokens()
{
    const auto stored = currentStorage()->load();
    if (stored && stored->tokens) {
        setCache(*stored);
        return stored->tokens;
    }
    // Without stored tokens the cache is left alone, so a brokered token survives the reload.
    return currentTokens();
}

bool DeviceSessionStore::saveTokens(const DeviceTokens& tokens)
{
    // The lock spans both steps, so that storage and cache take concurrent saves in the same
    // order.
    std::lock_guard write(state().writeLock);
    const StoredDeviceSession session {tokens, false};
    if (!currentStorage()->save(session))
        return false;
    setCache(session);
    return true;
}

void DeviceSessionStore::holdTokens(const DeviceTokens& tokens)
{
    std::lock_guard write(state().writeLock);
    setCache(StoredDeviceSession {tokens, false});
}

std::optional<DeviceTokens> DeviceSessionStore::ownTokens()
{
    {
        auto& s = state();
        std::lock_guard lock(s.cacheLock);
        // A cached brokered token has no refresh token and is passed over, so the stored pair can
        // still be found behind it.
        if (s.cache && s.cache->tokens && !s.cache->tokens->refreshToken.isEmpty())
            return s.cache->tokens;
    }
    return loadStoredTokens();
}

void DeviceSessionStore::clearTokens()
{
    std::lock_guard write(state().writeLock);
    const StoredDeviceSession session {std::nullopt, currentSession().revoked};
    currentStorage()->save(session);
    setCache(session);
}

void DeviceSessionStore::setRevoked(bool revoked)
{
    auto& s = state();
    std::lock_guard write(s.writeLock);
    const auto storage = currentStorage();
    // Starts from the stored session, not the cached one, whose tokens may be brokered or merely
    // held and must not reach the storage here.
    StoredDeviceSession stored = loadOrEmpty(*storage);
    stored.revoked = revoked;
    storage->save(stored);

    std::lock_guard lock(s.cacheLock);
    if (s.cache)
        s.cache->revoked = revoked; // cached tokens, brokered ones included, stay
    else
        s.cache = stored;
}

void DeviceSessionStore::markRevoked()
{
    setRevoked(true);
}

bool DeviceSessionStore::takeRevoked()
{
    if (currentSession().revoked) {
        setRevoked(false);
        return true;
    }
    // Another process (the daemon's client of the same storage) may have marked it meanwhile.
    const auto stored = currentStorage()->load();
    if (stored && stored->revoked) {
        setRevoked(false);
        return true;
    }
    return false;
}

void DeviceSessionStore::resetSession()
{
    currentStorage()->clear();
    setCache(StoredDeviceSession {});
}

void DeviceSessionStore::updateTokens(const QString& accessToken, const QDateTime& expiresAt)
{
    auto& s = state();
    std::lock_guard lock(s.cacheLock);
    // Loading first keeps a stored revoked mark, which a fresh empty session would lose.
    if (!s.cache)
        s.cache = loadOrEmpty(*currentStorage());
    s.cache->tokens = DeviceTokens {accessToken, QString(), expiresAt};
}

void DeviceSessionStore::dropBrokerTokens()
{
    auto& s = state();
    std::lock_guard lock(s.cacheLock);
    // The cache stays loaded, so currentTokens() then gives none instead of reading the storage
    // again.
    if (s.cache && s.cache->tokens && s.cache->tokens->refreshToken.isEmpty())
        s.cache->tokens.reset();
}

void DeviceSessionStore::setTokenBroker(std::shared_ptr<DeviceTokenBroker> broker)
{
    // Read before the move, which leaves the pointer empty and would make this true for a real
    // broker as well.
    const bool cleared = !broker;
    state().broker.set(std::move(broker));
    if (cleared)
        dropBrokerTokens();
}

std::shared_ptr<DeviceTokenBroker> DeviceSessionStore::currentTokenBroker()
{
    return state().broker.get();
}

void DeviceSessionStore::replaceSessionStorage(std::shared_ptr<DeviceSessionStorage> storage)
{
    auto& s = state();
    {
        std::lock_guard lock(s.storageLock);
        s.storage = std::move(storage);
    }
    // Reset after the switch: in the other order, a reader in between could refill the cache from
    // the old storage.
    std::lock_guard lock(s.cacheLock);
    s.cache.reset();
}

} // namespace vantrel
