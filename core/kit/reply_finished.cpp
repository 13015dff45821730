#include "core/kit/reply_finished.h"

#include <QNetworkReply>

#include <coroutine>
#include <memory>
#include <optional>

namespace vantrel {

namespace {

// Shared by the reply's connections and the time-out, so that whichever comes last finds it still there.
struct ReplyWait
{
    std::coroutine_handle<> waiter;
    bool settled = false;
    bool finished = false;
    CancelToken timer = CancelToken::create();

    void settle(bool asFinished)
    {
        if (settled)
            return;
        settled = true;
        finished = asFinished;
        timer.cancel();
        if (waiter)
            std::exchange(waiter, nullptr).resume();
    }

    // The waiter's frame stays suspended; only its time-out must not resume it onto a freed reply.
    void abandon()
    {
        settled = true;
        waiter = nullptr;
        timer.cancel();
    }

    struct Awaiter
    {
        ReplyWait& wait;
        bool await_ready() const noexcept { return wait.settled; }
        void await_suspend(std::coroutine_handle<> h) noexcept { wait.waiter = h; }
        bool await_resume() const noexcept { return wait.finished; }
    };
};

QCoro::Task<> timeOut(std::shared_ptr<ReplyWait> wait, std::chrono::milliseconds timeout, Clock* clock)
{
    // Named, not awaited inside the condition: g++ 12 resumes a freed frame for the latter.
    const bool elapsed = co_await clock->sleep(timeout, wait->timer);
    if (elapsed)
        wait->settle(false);
}

QCoro::Task<bool> waitFor(QNetworkReply* reply, std::optional<std::chrono::milliseconds> timeout, Clock* clock)
{
    if (reply->isFinished())
        co_return true;
    auto wait = std::make_shared<ReplyWait>();
    const auto finished = QObject::connect(reply, &QNetworkReply::finished, [wait] { wait->settle(true); });
    const auto destroyed = QObject::connect(reply, &QObject::destroyed, [wait] { wait->abandon(); });
    if (timeout)
        timeOut(wait, *timeout, clock);
    const bool result = co_await ReplyWait::Awaiter {*wait};
    // Only reached while the reply lives: a destroyed one never resumes this frame.
    QObject::disconnect(finished);
    QObject::disconnect(destroyed);
    co_return result;
}

} // namespace

QCoro::Task<bool> replyFinished(QNetworkReply* reply)
{
    return waitFor(reply, std::nullopt, nullptr);
}

QCoro::Task<bool> replyFinished(QNetworkReply* reply, std::chrono::milliseconds timeout, Clock* clock)
{
    return waitFor(reply, timeout, clock);
}

} // namespace vantrel
