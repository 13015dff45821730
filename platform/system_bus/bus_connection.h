#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace vantrel {

struct BusMessageUnref
{
    void operator()(sd_bus_message* message) const;
};
struct BusSlotUnref
{
    void operator()(sd_bus_slot* slot) const;
};

using BusMessage = std::unique_ptr<sd_bus_message, BusMessageUnref>;
// A match or a pending call: dropping it ends it.
using BusSlot = std::unique_ptr<sd_bus_slot, BusSlotUnref>;

// One client connection to a message bus through libsystemd, driven by the event loop of the thread that
// opened it and used on that thread alone. Everything read from it comes from another process: readers check
// a message's signature before they read it.
class BusConnection final : public QObject, public std::enable_shared_from_this<BusConnection>
{
public:
    // The system bus, opened on first use; not connected when there is none.
    static std::shared_ptr<BusConnection> system();
    // The bus at `address` ("unix:path=…"); not connected when it cannot be reached.
    static std::shared_ptr<BusConnection> open(const QString& address);

    ~BusConnection() override;

    bool isConnected() const;

    // A method call to fill in with sd_bus_message_append; none when not connected.
    BusMessage methodCall(const char* service, const char* path, const char* interface, const char* member) const;

    // Sends `call` and waits for its answer: a reply, an error from the peer, or an error libsystemd makes
    // when the time-out passes or the connection ends. None when it could not be sent.
    QCoro::Task<BusMessage> call(BusMessage call, std::chrono::milliseconds timeout);

    // Calls `onMessage` with each message that matches `rule` (a D-Bus match rule) while the slot is kept.
    // None when the rule cannot be added.
    BusSlot addMatch(const char* rule, std::function<void(sd_bus_message*)> onMessage);

private:
    explicit BusConnection(sd_bus* bus);

    // Handles everything that is ready, then waits for what libsystemd waits for next.
    void process();
    void watch();

    sd_bus* m_bus = nullptr;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_timeout;
};

// The error name and message of an error reply, "<name>: <message>"; empty for anything else.
QString busErrorText(sd_bus_message* message);

} // namespace vantrel
