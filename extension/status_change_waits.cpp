#include "extension/status_change_waits.h"

namespace vantrel {

StatusChangeWaits::StatusChangeWaits(
    std::size_t capacityPerUser, std::chrono::milliseconds bound, Clock* clock, CurrentStatus current)
    : m_capacityPerUser(capacityPerUser)
    , m_bound(bound)
    , m_clock(clock)
    , m_current(std::move(current))
{ }

StatusChangeWaits::~StatusChangeWaits()
{
    for (auto& [id, wait] : std::exchange(m_waits, {}))
        release(wait);
}

void StatusChangeWaits::add(uint uid, IpcReply reply)
{
    if (reply.givenUp().isCancelled())
        return;
    std::size_t& taken = m_taken[uid];
    if (taken >= m_capacityPerUser) {
        reply.send(m_current());
        return;
    }
    ++taken;
    const quint64 id = m_nextId++;
    Wait& wait = m_waits[id];
    wait.uid = uid;
    wait.reply = std::make_unique<IpcReply>(std::move(reply));
    wait.ended = CancelToken::create();
    wait.givenUpCallback = wait.reply->givenUp().onCancel([this, id] { take(id); });
    expire(id, wait.ended);
}

void StatusChangeWaits::answerAll(const IpcValue& status)
{
    for (auto& [id, wait] : std::exchange(m_waits, {}))
        release(wait)->send(status);
}

QCoro::Task<> StatusChangeWaits::expire(quint64 id, CancelToken ended)
{
    const bool elapsed = co_await m_clock->sleep(m_bound, ended);
    // A wait that ended otherwise was taken out already, possibly with this object.
    if (elapsed) {
        if (const auto reply = take(id))
            reply->send(m_current());
    }
}

std::unique_ptr<IpcReply> StatusChangeWaits::take(quint64 id)
{
    const auto found = m_waits.find(id);
    if (found == m_waits.end())
        return nullptr;
    Wait wait = std::move(found->second);
    m_waits.erase(found);
    return release(wait);
}

std::unique_ptr<IpcReply> StatusChangeWaits::release(Wait& wait)
{
    if (const auto taken = m_taken.find(wait.uid); taken != m_taken.end() && --taken->second == 0)
        m_taken.erase(taken);
    wait.reply->givenUp().removeCallback(wait.givenUpCallback);
    wait.ended.cancel();
    return std::move(wait.reply);
}

} // namespace vantrel
