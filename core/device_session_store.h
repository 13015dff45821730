#pragma once

#include "core/device_session_storage.h"
#include "core/device_token_broker.h"
#include "core/device_tokens.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

// The process's one device session: the storage in use, an in-memory cache of the session and the slot of
// the token broker. Every operation is synchronous, never throws and may be called from any thread. Each
// slot has its own lock, held only to copy a value in or out; storage input and output run outside them.
// A brokered access token (empty refresh token) lives in the cache only and is never written to storage.
class DeviceSessionStore final
{
public:
    DeviceSessionStore() = delete;

    // The cached session; loads it from the storage on first use (the empty session when nothing loads).
    static StoredDeviceSession currentSession();
    // The cached tokens when their access token is not empty.
    static std::optional<DeviceTokens> currentTokens();
    // The stored tokens when their refresh token is not empty; neither reads nor fills the cache.
    static std::optional<DeviceTokens> loadStoredTokens();
    // Reloads from the storage: a stored session with tokens replaces the cache and its tokens are
    // returned as they are; otherwise `currentTokens()`.
    static std::optional<DeviceTokens> reloadTokens();
    // Stores these tokens with the revoked mark cleared; the cache follows only when the save succeeds.
    static bool saveTokens(const DeviceTokens& tokens);
    // Caches these tokens, the revoked mark cleared, as the process's own without storing them: a process that
    // hands its session on at once need not keep a copy. A later save stores them.
    static void holdTokens(const DeviceTokens& tokens);
    // The tokens this process holds itself (with a refresh token): the cached ones, else the stored ones.
    static std::optional<DeviceTokens> ownTokens();
    // Stores and caches the session without tokens, keeping its revoked mark; a failed save is ignored.
    static void clearTokens();
    static void setRevoked(bool revoked);
    static void markRevoked();
    // Whether the link was marked revoked since the last call; clears the mark when it was.
    static bool takeRevoked();
    // Removes the stored session; the cache becomes the empty session without reading the storage.
    static void resetSession();
    // Caches a brokered access token in place of any cached tokens; the storage is not written.
    static void updateTokens(const QString& accessToken, const QDateTime& expiresAt);
    // Removes cached tokens that are brokered (empty refresh token).
    static void dropBrokerTokens();

    // Setting none also drops the brokered tokens from the cache.
    static void setTokenBroker(std::shared_ptr<DeviceTokenBroker> broker);
    static std::shared_ptr<DeviceTokenBroker> currentTokenBroker();

    // Switches the storage and marks the cache not loaded. There is no default: each program sets its own
    // at start-up, before any other call (the agent the user's keychain, the daemon its root-owned file).
    static void replaceSessionStorage(std::shared_ptr<DeviceSessionStorage> storage);
};

} // namespace vantrel
