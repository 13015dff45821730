/*
 * Sends a token refresh on request, with starts at least one spacing apart for each gate. An ask
 * first queues for the file lock, and only inside it are the stored tokens read again and
 * compared, so the decision rests on what the previous holder left.
 */
#include "extension/forced_refresh_gate.h"

#include "core/device_session_store.h"
#include "core/kit/interval_scale.h"
#include "core/lock_folder.h"
#include "core/token_refresh.h"
#include "platform/file_lock/file_lock.h"

namespace vantrel {

namespace {

const QString kRefreshLockName = QStringLiteral("token-refresh.lock");

} // namespace

std::chrono::milliseconds ForcedRefreshGate::spacing()
{
    return scaledInterval(kSpacing);
}

ForcedRefreshGate::ForcedRefreshGate(Clock* clock)
    : m_state(std::make_shared<State>(State {clock, clock->elapsed()}))
{ }

QCoro::Task<> ForcedRefreshGate::refreshRotatingFrom(QString rotatedFrom)
{
    const std::shared_ptr<State> state = m_state;
    LockedBody body = [state, rotatedFrom] { return refreshLocked(state, rotatedFrom); };
    co_await withFileLock(lockFolder(), kRefreshLockName, std::move(body), state->clock);
}

QCoro::Task<> ForcedRefreshGate::refreshLocked(std::shared_ptr<State> state, QString rotatedFrom)
{
    // A token replaced meanwhile needs no refresh, and such an ask must not use up the spacing.
    const auto held = DeviceSessionStore::reloadTokens();
    if (!held || held->refreshToken.isEmpty() || held->accessToken != rotatedFrom)
        co_return;
    const auto now = state->clock->elapsed();
    if (now - state->lastStartedAt < spacing())
        co_return;
    // Set before the request goes out, so a refresh that fails uses up the spacing too. With a
    // spacing of 60 s and a start at 100 s, an ask at 159 s ends above and one at 160 s goes on.
    state->lastStartedAt = now;
    co_await DeviceAPIClient::refreshTokens(rotatedFrom, state->clock);
}

} // namespace vantrel
