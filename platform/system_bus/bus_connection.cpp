#include "platform/system_bus/bus_connection.h"

#include <QSocketNotifier>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <coroutine>
#include <limits>

#include <poll.h>
#include <time.h>

namespace vantrel {

void BusMessageUnref::operator()(sd_bus_message* message) const
{
    sd_bus_message_unref(message);
}

void BusSlotUnref::operator()(sd_bus_slot* slot) const
{
    sd_bus_slot_unref(slot);
}

namespace {

using MessageHandler = std::function<void(sd_bus_message*)>;

// The reply of one call, awaited by the coroutine that sent it. The slot goes with the waiter, so a coroutine
// that is destroyed before the reply also ends the call.
class ReplyWait final
{
public:
    bool send(sd_bus* bus, sd_bus_message* call, std::chrono::milliseconds timeout)
    {
        sd_bus_slot* slot = nullptr;
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
        if (sd_bus_call_async(bus, &slot, call, &ReplyWait::onReply, this, std::uint64_t(usec)) < 0)
            return false;
        m_slot.reset(slot);
        return true;
    }

    // Awaits the reply; the wait itself stays where it is, as libsystemd holds its address.
    struct Arrival
    {
        ReplyWait* wait;
        bool await_ready() const noexcept { return wait->m_reply != nullptr; }
        void await_suspend(std::coroutine_handle<> waiter) const noexcept { wait->m_waiter = waiter; }
        BusMessage await_resume() const noexcept { return std::move(wait->m_reply); }
    };
    Arrival arrival() { return {this}; }

private:
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        auto* self = static_cast<ReplyWait*>(userdata);
        self->m_reply.reset(sd_bus_message_ref(reply));
        if (self->m_waiter)
            std::exchange(self->m_waiter, nullptr).resume();
        return 1;
    }

    BusSlot m_slot;
    BusMessage m_reply;
    std::coroutine_handle<> m_waiter;
};

std::uint64_t monotonicMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1'000;
}

} // namespace

std::shared_ptr<BusConnection> BusConnection::system()
{
    // Opened once and kept for the life of the process, like the daemon's other process-wide services.
    static const auto* shared = [] {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0)
            bus = nullptr;
        return new std::shared_ptr<BusConnection>(new BusConnection(bus));
    }();
    return *shared;
}

std::shared_ptr<BusConnection> BusConnection::open(const QString& address)
{
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return std::shared_ptr<BusConnection>(new BusConnection(nullptr));
    if (sd_bus_set_address(bus, address.toUtf8().constData()) < 0 || sd_bus_set_bus_client(bus, 1) < 0
        || sd_bus_start(bus) < 0)
        bus = sd_bus_unref(bus);
    return std::shared_ptr<BusConnection>(new BusConnection(bus));
}

BusConnection::BusConnection(sd_bus* bus)
    : m_bus(bus)
{
    if (!m_bus)
        return;
    const int fd = sd_bus_get_fd(m_bus);
    m_readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_timeout.setSingleShot(true);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &BusConnection::process);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &BusConnection::process);
    connect(&m_timeout, &QTimer::timeout, this, &BusConnection::process);
    watch();
}

BusConnection::~BusConnection()
{
    m_readable.reset();
    m_writable.reset();
    // Every call is awaited, so nothing is left to flush; a stuck peer cannot hold the close up.
    sd_bus_close_unref(m_bus);
}

bool BusConnection::isConnected() const
{
    return m_bus && sd_bus_is_open(m_bus) > 0;
}

BusMessage BusConnection::methodCall(
    const char* service, const char* path, const char* interface, const char* member) const
{
    sd_bus_message* message = nullptr;
    if (!isConnected() || sd_bus_message_new_method_call(m_bus, &message, service, path, interface, member) < 0)
        return {};
    return BusMessage(message);
}

QCoro::Task<BusMessage> BusConnection::call(BusMessage call, std::chrono::milliseconds timeout)
{
    // Held while the call runs: the reply is handed over from inside the connection's processing.
    const auto self = shared_from_this();
    ReplyWait reply;
    if (!call || !isConnected() || !reply.send(m_bus, call.get(), timeout))
        co_return BusMessage();
    watch();
    co_return co_await reply.arrival();
}

BusSlot BusConnection::addMatch(const char* rule, std::function<void(sd_bus_message*)> onMessage)
{
    if (!isConnected())
        return {};
    auto* handler = new MessageHandler(std::move(onMessage));
    const auto onMatch = [](sd_bus_message* message, void* userdata, sd_bus_error*) {
        (*static_cast<MessageHandler*>(userdata))(message);
        return 0;
    };
    // Without a callback of its own, libsystemd would close the connection when the bus refuses the rule.
    const auto onInstalled = [](sd_bus_message*, void*, sd_bus_error*) { return 0; };
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match_async(m_bus, &slot, rule, onMatch, onInstalled, handler) < 0) {
        delete handler;
        return {};
    }
    sd_bus_slot_set_destroy_callback(slot, [](void* userdata) { delete static_cast<MessageHandler*>(userdata); });
    watch();
    return BusSlot(slot);
}

void BusConnection::process()
{
    // A handler may drop the last other owner; the connection ends after its processing does.
    const auto self = shared_from_this();
    while (sd_bus_process(m_bus, nullptr) > 0) { }
    watch();
}

void BusConnection::watch()
{
    // A closing connection waits for nothing on its socket but still has its pending calls to fail.
    const int events = std::max(sd_bus_get_events(m_bus), 0);
    m_readable->setEnabled(events & POLLIN);
    m_writable->setEnabled(events & POLLOUT);
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(m_bus, &until) < 0 || until == std::numeric_limits<std::uint64_t>::max()) {
        m_timeout.stop();
        return;
    }
    const std::uint64_t now = monotonicMicroseconds();
    const std::uint64_t waitMs = until > now ? (until - now + 999) / 1000 : 0;
    m_timeout.start(int(std::min<std::uint64_t>(waitMs, std::numeric_limits<int>::max())));
}

QString busErrorText(sd_bus_message* message)
{
    const sd_bus_error* error = message ? sd_bus_message_get_error(message) : nullptr;
    if (!error || !error->name)
        return {};
    return QStringLiteral("%1: %2").arg(
        QString::fromUtf8(error->name), QString::fromUtf8(error->message ? error->message : ""));
}

} // namespace vantrel
