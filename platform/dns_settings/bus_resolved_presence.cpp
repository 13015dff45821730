/*
 * Tells whether systemd-resolved runs by following the owner of its bus name. watch() subscribes
 * to owner changes, then asks the bus daemon for the present state; later changes reach the
 * callback.
 */
#include "platform/dns_settings/bus_resolved_presence.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace vantrel {

namespace {

constexpr std::chrono::milliseconds kCallTimeout {5'000};
constexpr const char* kServiceName = "org.freedesktop.resolve1";

} // namespace

BusResolvedPresence::BusResolvedPresence(std::shared_ptr<BusConnection> bus)
    : m_bus(std::move(bus))
{ }

// False also stands for a missing bus, a failed call or a malformed reply.
QCoro::Task<bool> BusResolvedPresence::watch(std::function<void(bool running)> onChange)
{
    if (!m_bus->isConnected())
        co_return false;
    // Watching starts before the question, so that no change falls between the two.
    m_ownerChanges = m_bus->addMatch("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                     "arg0='org.freedesktop.resolve1'",
        [onChange](sd_bus_message* message) {
            // The callback is held by copy, as it is needed after watch() has returned. A new
            // owner, even one replacing another, reports true; an empty one reports false.
            const char* name = nullptr;
            const char* oldOwner = nullptr;
            const char* newOwner = nullptr;
            if (sd_bus_message_has_signature(message, "sss") > 0
                && sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) >= 0
                && std::strcmp(name, kServiceName) == 0)
                onChange(*newOwner != '\0');
        });
    BusMessage question
        = m_bus->methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner");
    if (!question || sd_bus_message_append(question.get(), "s", kServiceName) < 0)
        co_return false;
    const BusMessage reply = co_await m_bus->call(std::move(question), kCallTimeout);
    // sd-bus stores a boolean as an int; a C++ bool would be too small for the write.
    int running = 0;
    co_return reply&& sd_bus_message_has_signature(reply.get(), "b") > 0
        && sd_bus_message_read(reply.get(), "b", &running) >= 0 && running;
}

} // namespace vantrel
