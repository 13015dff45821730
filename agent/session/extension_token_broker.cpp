/*
 * Forwards token requests and the unlink to the daemon client; it keeps no token itself and sets a
 * time limit only for the unlink.
 */
#include "agent/session/extension_token_broker.h"

namespace vantrel {

namespace {

constexpr std::chrono::milliseconds kUnlinkTimeout {4'000};

} // namespace

QCoro::Task<BrokeredAccess> ExtensionTokenBroker::accessToken(std::optional<QString> forceRefreshUnlessRotatedFrom)
{
    co_return co_await m_client.requestAccessToken(std::move(forceRefreshUnlessRotatedFrom));
}

QCoro::Task<> ExtensionTokenBroker::unlink()
{
    co_await m_client.unlink(kUnlinkTimeout);
}

} // namespace vantrel
