/*
 * Runs policy syncs against the emulated device service and checks how the catalog, the policies
 * and the settings are merged with the copies in the shared suite. Each source succeeds or fails
 * on its own, and the evaluation uses whatever mix results. Emulator, session and suite outlive a
 * table row, so a row resets them, applies its script and only then syncs. Checks cover the
 * requests sent, the stored bytes and the returned evaluation.
 */
#include "core/policy_sync.h"

#include "core/shared_suite.h"
#include "tests/core/device_api_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vantrel {
namespace {

using emulator::EmulatorReply;
using namespace std::chrono_literals;

// The one host is also the main domain, so an allow for it frees the whole vendor and nothing
// else.
QJsonObject vendor(const QString& id, const QString& host)
{
    return {{u"id"_qs, id}, {u"name"_qs, id}, {u"mainDomain"_qs, host}, {u"hosts"_qs, QJsonArray {host}},
        {u"logoUrl"_qs, u""_qs}};
}

// Type, users and expiry are left out. The expected match domains show that a policy decoded from
// this still counts as an active gate for everyone.
QJsonObject allow(const QString& id, const QString& pattern)
{
    return {{u"id"_qs, id}, {u"effect"_qs, u"allow"_qs}, {u"pattern"_qs, pattern}};
}

// Stored JSON is compared byte by byte, so cached and expected values must share one layout.
// QJsonObject keeps its keys sorted, so the order of insertion plays no part.
QByteArray compact(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Comparing ids keeps the check independent of which optional fields are written when served
// policies are stored.
QStringList policyIds(const QByteArray& stored)
{
    QStringList ids;
    for (const auto& policy : json::arrayOf<HostnamePolicy>(json::parse(stored)))
        ids.append(policy.id);
    return ids;
}

class PolicySync : public test::DeviceAPIFixture
{
protected:
    // Served and cached data differ so that the result reveals its sources. With the served
    // catalog, served policies leave chat.a blocked, cached ones leave chat.b, and an empty list
    // leaves both.
    const QJsonArray kServedVendors {vendor(u"a"_qs, u"chat.a"_qs), vendor(u"b"_qs, u"chat.b"_qs)};
    const QJsonArray kServedPolicies {allow(u"served"_qs, u"chat.b"_qs)};
    const QJsonObject kServedSettings {{u"blockGoogle"_qs, true}};
    const QByteArray kCachedVendors = compact(QJsonArray {vendor(u"a"_qs, u"chat.a"_qs)});
    const QByteArray kCachedPolicies = compact(QJsonArray {allow(u"cached"_qs, u"chat.a"_qs)});
    const QByteArray kCachedSettings = "{\"blockGoogle\":false}";

    // Faults must go first: a stall or an injected reply left over from one row would otherwise
    // answer the next. Clearing the received requests makes the counts apply to one sync.
    void serveEverything()
    {
        m_emulator.clearFaults();
        m_emulator.clearReceived();
        auto& state = m_emulator.state();
        state.vendors = kServedVendors;
        state.policies = kServedPolicies;
        state.settings = kServedSettings;
    }

    void cacheEverything(DefaultsSuite& suite)
    {
        suite.setData(suite_keys::kVendorsJSON, kCachedVendors);
        suite.setData(suite_keys::kPoliciesJSON, kCachedPolicies);
        suite.setData(suite_keys::kOrganizationSettingsJSON, kCachedSettings);
    }

    // Emptying the storage is not enough on its own; handing it to the store again keeps the
    // session of an earlier row from living on there.
    void unlink()
    {
        m_storage->setStored(std::nullopt);
        DeviceSessionStore::replaceSessionStorage(m_storage);
    }

    // The evaluation time and the client's clock both come from m_clock. The suite may be null.
    PolicyEvaluation sync(std::shared_ptr<DefaultsSuite> suite)
    {
        return test::runTask(syncPolicies(m_clock.now(), std::move(suite), {}, &m_clock));
    }
};

// What one sync stores and evaluates, given a cache and the service's answers.
TEST_F(PolicySync, MergesAnswersWithTheCache)
{
    // "emptied" means a stored empty value, "[]" for policies and "{}" for settings, as opposed to
    // a missing key or the untouched cache.
    enum class Store { unchanged, served, emptied };
    struct Case
    {
        const char* name;
        bool linked;
        std::function<void(emulator::DeviceServiceEmulator&)> script;
        // False for a failed request and for an empty list alike: in both cases the cached catalog
        // stays and is the one evaluated.
        bool catalogTaken;
        Store policies;
        Store settings;
        QStringList matchDomains;
    };
    // For policies, null data is no answer and keeps the cache, while an empty array is an answer
    // and replaces it. In the revoked row the stored policies become "[]", yet this run still
    // evaluates the cached allow for chat.a, so only chat.b is blocked.
    const Case cases[] = {
        {"linked, everything arrives", true, nullptr, true, Store::served, Store::served, {u"chat.a"_qs}},
        {"not linked asks for the catalog only", false, nullptr, true, Store::unchanged, Store::unchanged,
            {u"chat.b"_qs}},
        {"policies with null data keep the cache", true, [](auto& e) { e.state().policies = QJsonValue(); }, true,
            Store::unchanged, Store::served, {u"chat.b"_qs}},
        {"an empty policy list is an answer", true, [](auto& e) { e.state().policies = QJsonArray(); }, true,
            Store::emptied, Store::served, {u"chat.a"_qs, u"chat.b"_qs}},
        {"settings that are not Booleans become empty flags", true,
            [](auto& e) {
                e.state().settings = QJsonObject {{u"blockGoogle"_qs, u"yes"_qs}};
            },
            true, Store::served, Store::emptied, {u"chat.a"_qs}},
        {"failed catalog uses the cached one", true,
            [](auto& e) { e.injectReply(u"/api/ai-vendors"_qs, EmulatorReply::empty(503)); }, false, Store::served,
            Store::served, {u"chat.a"_qs}},
        {"an empty catalog does not replace the cache", true, [](auto& e) { e.state().vendors = QJsonArray(); }, false,
            Store::served, Store::served, {u"chat.a"_qs}},
        {"failed policies use the cached ones", true, [](auto& e) { e.stall(u"/api/device/policies"_qs); }, true,
            Store::unchanged, Store::served, {u"chat.b"_qs}},
        {"a revoked device keeps this run's cached policies", true,
            [](auto& e) {
                e.injectReply(u"/api/device/policies"_qs,
                    EmulatorReply::error(401, u"unauthorized"_qs, u"Gone"_qs, u"device_revoked"_qs));
            },
            true, Store::emptied, Store::served, {u"chat.b"_qs}},
    };
    // The short first limit ends the stalled policies request; the other two stay long so that
    // they do not interfere.
    DeviceAPIClient::setTimeouts(DeviceAPITimeouts {1s, 30s, 60s});
    const auto suite = openSharedSuite();
    ASSERT_TRUE(suite);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveEverything();
        cacheEverything(*suite);
        if (c.linked)
            storeIssuedTokens(1h);
        else
            unlink();
        // Has to come after serveEverything, which clears faults and overwrites the emulator state
        // the scripts change.
        if (c.script)
            c.script(m_emulator);

        const PolicyEvaluation result = sync(suite);

        // One request per source, also in the rows where it fails: neither a 503, a time-out nor a
        // revoked device leads to a second attempt.
        EXPECT_EQ(requests(kVendors), 1);
        EXPECT_EQ(requests(kPolicies), c.linked ? 1 : 0);
        EXPECT_EQ(requests(kSettings), c.linked ? 1 : 0);
        EXPECT_EQ(suite->data(suite_keys::kVendorsJSON).value_or(""),
            c.catalogTaken ? compact(kServedVendors) : kCachedVendors);
        EXPECT_EQ(result.vendors.size(), c.catalogTaken ? 2 : 1);

        const QByteArray policies = suite->data(suite_keys::kPoliciesJSON).value_or("");
        switch (c.policies) {
        case Store::unchanged:
            EXPECT_EQ(policies, kCachedPolicies);
            break;
        case Store::served:
            EXPECT_EQ(policyIds(policies), QStringList {u"served"_qs});
            break;
        case Store::emptied:
            EXPECT_EQ(policies, "[]");
            break;
        }
        const QByteArray settings = suite->data(suite_keys::kOrganizationSettingsJSON).value_or("");
        switch (c.settings) {
        case Store::unchanged:
            EXPECT_EQ(settings, kCachedSettings);
            break;
        case Store::served:
            EXPECT_EQ(settings, "{\"blockGoogle\":true}");
            break;
        case Store::emptied:
            EXPECT_EQ(settings, "{}");
            break;
        }
        EXPECT_EQ(result.matchDomains, c.matchDomains);
        EXPECT_EQ(suite->stringList(suite_keys::kMatchDomains), c.matchDomains);
    }
}

TEST_F(PolicySync, OfflineFirstStartStoresAnEmptyList)
{
    const auto suite = openSharedSuite();
    ASSERT_TRUE(suite);
    storeIssuedTokens(1h);
    // With nothing cached and the token path cut off as well, no source can supply data.
    for (const char* path : {kVendors, kPolicies, kSettings, kToken})
        m_emulator.dropConnections(QString::fromLatin1(path));

    const PolicyEvaluation result = sync(suite);

    EXPECT_TRUE(result.vendors.isEmpty());
    EXPECT_EQ(suite->stringList(suite_keys::kMatchDomains), QStringList());
    // A failed request leaves its key absent instead of storing an empty placeholder, although the
    // match domains are written.
    EXPECT_FALSE(suite->data(suite_keys::kVendorsJSON));
    EXPECT_FALSE(suite->data(suite_keys::kPoliciesJSON));
    EXPECT_EQ(result.settings, defaultOrganizationSettings());
}

// A null suite takes away the cache and the place to store, but not the requests: the result
// equals that of the fully served row above.
TEST_F(PolicySync, WithoutSuiteEvaluatesWhatArrived)
{
    serveEverything();
    storeIssuedTokens(1h);

    const PolicyEvaluation result = sync(nullptr);

    EXPECT_EQ(result.vendors.size(), 2);
    EXPECT_EQ(result.matchDomains, QStringList {u"chat.a"_qs});
    EXPECT_FALSE(openSharedSuite()->data(suite_keys::kVendorsJSON));
}

// Each entry is decoded on its own. An object where a list belongs gives no vendors and broken
// settings give the defaults, while the intact policy beside them still loads.
TEST_F(PolicySync, SnapshotReplacesWhatNoLongerDecodes)
{
    const auto suite = openSharedSuite();
    ASSERT_TRUE(suite);
    suite->setData(suite_keys::kVendorsJSON, "{\"not\":\"a list\"}");
    suite->setData(suite_keys::kPoliciesJSON, kCachedPolicies);
    suite->setData(suite_keys::kOrganizationSettingsJSON, "not JSON");

    const PolicySnapshot snapshot = loadPolicySnapshot(suite.get());

    EXPECT_TRUE(snapshot.vendors.isEmpty());
    EXPECT_EQ(snapshot.policies.size(), 1);
    EXPECT_EQ(snapshot.settings, defaultOrganizationSettings());
}

} // namespace
} // namespace vantrel
