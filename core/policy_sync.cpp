/*
 * Refreshes the inputs of the blocking decision and re-evaluates it. A sync renews the token,
 * reads the cached snapshot, runs three requests together and picks the received or cached value
 * for each input. What arrived is written back to the suite before the evaluation, so the suite is
 * both the fallback for this run and the starting point of the next.
 */
#include "core/policy_sync.h"

#include "core/device_api_client.h"
#include "core/device_session_store.h"
#include "core/shared_suite.h"
#include "core/token_refresh.h"

namespace vantrel {

namespace {

const QString kVendorsPath = QStringLiteral("/api/ai-vendors");
const QString kPoliciesPath = QStringLiteral("/api/device/policies");
const QString kSettingsPath = QStringLiteral("/api/device/organization/settings");

bool holdsTokens()
{
    return DeviceSessionStore::currentTokens().has_value();
}

} // namespace

PolicySnapshot loadPolicySnapshot(const DefaultsSuite* suite)
{
    // Each key falls back on its own, so an undecodable policy list still leaves the cached
    // vendors and settings in use.
    return PolicySnapshot {
        readSharedJSONArray<AiVendor>(suite_keys::kVendorsJSON, suite).value_or(QList<AiVendor> {}),
        readSharedJSONArray<HostnamePolicy>(suite_keys::kPoliciesJSON, suite).value_or(QList<HostnamePolicy> {}),
        readSharedJSON<OrganizationSettings>(suite_keys::kOrganizationSettingsJSON, suite)
            .value_or(defaultOrganizationSettings()),
    };
}

QCoro::Task<std::optional<QList<AiVendor>>> fetchVendors(CancelToken cancel)
{
    try {
        // Unlike the other two reads, this one does not check for tokens, so the catalog is
        // requested on an unlinked device too.
        const auto reply = co_await DeviceAPIClient::get<AiVendorListResponse>(kVendorsPath, false, cancel);
        co_return reply.vendors;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QList<HostnamePolicy>>> fetchPolicies(CancelToken cancel, Clock* clock)
{
    if (!holdsTokens())
        co_return std::nullopt;
    try {
        // Awaiting inside the `try` matters: returning the task unawaited would let its exception
        // pass the handler.
        co_return co_await DeviceAPIClient::authorizedGet<std::optional<QList<HostnamePolicy>>>(
            kPoliciesPath, cancel, clock);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<OrganizationSettings>> fetchOrganizationSettings(CancelToken cancel, Clock* clock)
{
    if (!holdsTokens())
        co_return std::nullopt;
    try {
        co_return co_await DeviceAPIClient::authorizedGet<std::optional<OrganizationSettings>>(
            kSettingsPath, cancel, clock);
    } catch (...) {
        co_return std::nullopt;
    }
}

// `suite` is shared by value so it outlives every suspension; `clock` is a raw pointer the caller
// must keep valid until the task ends.
QCoro::Task<PolicyEvaluation> syncPolicies(
    QDateTime now, std::shared_ptr<DefaultsSuite> suite, CancelToken cancel, Clock* clock)
{
    co_await DeviceAPIClient::ensureFreshToken(clock);
    const PolicySnapshot cached = loadPolicySnapshot(suite.get());

    // Tasks start at once: the three requests are in flight together on this thread's event loop.
    auto vendorsTask = fetchVendors(cancel);
    auto policiesTask = fetchPolicies(cancel, clock);
    auto settingsTask = fetchOrganizationSettings(cancel, clock);
    const auto receivedVendors = co_await std::move(vendorsTask);
    const auto receivedPolicies = co_await std::move(policiesTask);
    const auto receivedSettings = co_await std::move(settingsTask);

    // Checked again because the tokens may have gone while the requests were pending; a policy
    // list received by then is dropped for the cached one.
    const bool linked = holdsTokens();
    // The service cannot empty the catalog: an empty answer counts as none.
    const bool takeVendors = receivedVendors && !receivedVendors->isEmpty();
    const bool takePolicies = linked && receivedPolicies;

    // These references point into locals of the coroutine, which live until the evaluation has
    // returned.
    const QList<AiVendor>& vendors = takeVendors ? *receivedVendors : cached.vendors;
    const QList<HostnamePolicy>& policies = takePolicies ? *receivedPolicies : cached.policies;
    const OrganizationSettings& settings = receivedSettings ? *receivedSettings : cached.settings;

    if (takeVendors)
        writeSharedJSONArray(vendors, suite_keys::kVendorsJSON, suite.get());
    if (takePolicies)
        writeSharedJSONArray(policies, suite_keys::kPoliciesJSON, suite.get());
    if (receivedSettings)
        writeSharedJSON(settings, suite_keys::kOrganizationSettingsJSON, suite.get());

    co_return computeBlockedHosts(vendors, policies, now, suite.get(), settings);
}

} // namespace vantrel
