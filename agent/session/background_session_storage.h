#pragma once

#include "core/device_session_storage.h"
#include "core/keychain_session_storage.h"

#include <QObject>

#include <qcorotask.h>

#include <chrono>
#include <memory>

namespace vantrel {

// The agent's device session storage. It answers from memory at once and brings the user's keyring in line on
// a worker thread of its own, one change after the other, so that no keyring call (a round trip to the Secret
// Service, an unlock prompt that waits for the user) ever holds up the interface. Without a Secret Service the
// session lives in memory for the life of the process. Each keyring failure is logged with its reason. The
// storage calls may come from any thread; the signals come on the thread that made the object.
class BackgroundSessionStorage final : public QObject, public DeviceSessionStorage
{
    Q_OBJECT

public:
    // How long the end of the process waits for changes still on their way to the keyring.
    static constexpr std::chrono::seconds kFinalWritePatience {5};

    explicit BackgroundSessionStorage(std::shared_ptr<KeychainSessionStorage> keyring, QObject* parent = nullptr);
    // Lets the changes already made reach the keyring, for `kFinalWritePatience` at most.
    ~BackgroundSessionStorage() override;

    // Starts the worker: it first reads what the keyring holds, unlocking it only when it holds the session.
    void start();
    // The keyring's session is known, or could not be read; until then `load` answers what was saved here.
    bool isLoaded() const;
    QCoro::Task<> loaded();
    // A keyring call runs now; it may be waiting on the user's answer to an unlock prompt.
    bool isBusy() const;

    std::optional<StoredDeviceSession> load() override;
    // Always succeeds: the keyring follows in the background.
    bool save(const StoredDeviceSession& session) override;
    void clear() override;

    // Blocks until every change made so far was tried on the keyring, for `patience` at most.
    bool waitUntilWritten(std::chrono::milliseconds patience);

signals:
    void loadedChanged();
    void busyChanged();

private:
    struct Shared;

    std::shared_ptr<Shared> m_shared;
};

} // namespace vantrel
