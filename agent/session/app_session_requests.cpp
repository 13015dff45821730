/*
 * Keeps the vendor catalog, the access request list, its unseen badge and the realtime connection
 * up to date for a linked device. Pages are fetched through one helper that throws on failure, and
 * classify turns the exception into one of three endings. Tab and link state can change while a
 * page is on its way, so both are compared again before the result is shown. A revocation reported
 * by a list request leads to handleUnlinked.
 */
#include "agent/session/app_session.h"

#include "agent/session/blocked_vendor_count.h"
#include "agent/session/device_realtime_client.h"
#include "agent/session/standard_defaults.h"
#include "core/device_session_store.h"
#include "core/policy_sync.h"
#include "core/token_refresh.h"

#include <QTimer>

#include <exception>

namespace vantrel {

namespace {

// How a failed page request ends: silently, by the device's revocation, or with a text to show.
struct PageFailure
{
    enum class Kind { missingToken, deviceRevoked, other };
    Kind kind = Kind::other;
    QString description;
};

// Needs a non-null exception pointer, since rethrowing a null one is undefined. Callers get here
// only when no page was returned, which means their catch block stored one. Other API errors and
// foreign exceptions fall through to the description.
PageFailure classify(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceAPIError& error) {
        if (error.kind() == DeviceAPIError::Case::missingToken)
            return {PageFailure::Kind::missingToken, {}};
        if (error.kind() == DeviceAPIError::Case::deviceRevoked)
            return {PageFailure::Kind::deviceRevoked, {}};
    } catch (...) { }
    return {PageFailure::Kind::other, failureDescription(failure)};
}

} // namespace

QCoro::Task<> AppSession::refreshCatalog()
{
    const QPointer<AppSession> self(this);
    const QDateTime now = m_clock->now();
    const CancelToken never;
    const PolicyEvaluation evaluation = co_await syncPolicies(now, m_suite, never, m_clock);
    if (!self)
        co_return;
    setVendors(evaluation.vendors);
    setBlockedVendorCount(vantrel::blockedVendorCount(evaluation.vendors, evaluation.matchDomains));
    // An empty vendor list is treated as a failed load, whatever the reason it is empty.
    setCatalogLoadState(m_vendors.isEmpty() ? CatalogLoadState::failed : CatalogLoadState::ready);
    co_await m_tunnel->reloadProviderHostList();
}

QCoro::Task<AccessRequestPage> AppSession::fetchRequestPage(
    std::optional<QString> status, std::optional<QString> cursor, int limit)
{
    QString path = accessRequestsPath(status, cursor, limit);
    const CancelToken never;
    co_return co_await DeviceAPIClient::authorizedGet<AccessRequestPage>(std::move(path), never, m_clock);
}

// Loads the first page of the selected tab and replaces the list with it. When unlinked it only
// marks the list as ready, so the view does not wait for a request that is never sent.
QCoro::Task<> AppSession::loadRequests()
{
    if (!m_isLinked) {
        setRequestsReady(true);
        setRequestsCursor(std::nullopt);
        setRequestsLoadingTab(false);
        co_return;
    }
    const QPointer<AppSession> self(this);
    const AccessRequestTab tab = m_requestTab;
    // Cleared before the fetch so that loadMoreRequests, which needs a cursor, cannot extend the
    // old list meanwhile.
    setRequestsCursor(std::nullopt);

    std::optional<AccessRequestPage> page;
    // C++ does not allow co_await inside a catch handler, so the exception is kept and handled
    // below, where handleUnlinked and refreshCatalog can be awaited.
    std::exception_ptr failure;
    try {
        const std::optional<QString> status = statusQuery(tab);
        const std::optional<QString> firstPage;
        page = co_await fetchRequestPage(status, firstPage, kRequestPageSize);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (page) {
        // A page that arrives once the device is no longer linked belongs to a link that is gone.
        if (m_requestTab != tab || !m_isLinked) {
            setRequestsLoadingTab(false);
            co_return;
        }
        setRequests(page->items);
        setRequestsCursor(page->nextCursor);
        setStatusMessage(std::nullopt);
        co_await recountUnseenResolutions();
        if (!self)
            co_return;
        // Only the unfiltered tab is cached, so a filtered list never overwrites it. The link is
        // tested again because the recount above may have suspended.
        if (tab == AccessRequestTab::all && m_isLinked)
            saveCachedAccessRequests(page->items, m_suite.get());
        setRequestsReady(true);
        co_await refreshCatalog();
        if (!self)
            co_return;
        setRequestsLoadingTab(false);
        co_return;
    }

    const PageFailure outcome = classify(failure);
    switch (outcome.kind) {
    // A missing token ends the load without a message; the list already on screen stays.
    case PageFailure::Kind::missingToken:
        setRequestsReady(true);
        break;
    case PageFailure::Kind::deviceRevoked:
        co_await handleUnlinked();
        if (!self)
            co_return;
        break;
    case PageFailure::Kind::other:
        setStatusMessage(outcome.description);
        setRequestsReady(true);
        co_await refreshCatalog();
        if (!self)
            co_return;
        break;
    }
    setRequestsLoadingTab(false);
}

// Appends the page after the current cursor. The loading flag lets one such fetch run at a time,
// so the same cursor is not requested twice in parallel.
QCoro::Task<> AppSession::loadMoreRequests()
{
    if (!m_isLinked || !m_requestsCursor || m_requestsLoadingMore)
        co_return;
    const QPointer<AppSession> self(this);
    const AccessRequestTab tab = m_requestTab;
    const std::optional<QString> cursor = m_requestsCursor;
    setRequestsLoadingMore(true);

    std::optional<AccessRequestPage> page;
    std::exception_ptr failure;
    try {
        const std::optional<QString> status = statusQuery(tab);
        page = co_await fetchRequestPage(status, cursor, kRequestPageSize);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (page) {
        // A page for a tab that is no longer selected is dropped. On failure the cursor is also
        // left as it was, so another call asks for the same page.
        if (m_requestTab == tab && m_isLinked) {
            setRequests(appendingNewRequests(m_requests, page->items));
            setRequestsCursor(page->nextCursor);
        }
    } else {
        const PageFailure outcome = classify(failure);
        if (outcome.kind == PageFailure::Kind::deviceRevoked) {
            co_await handleUnlinked();
            if (!self)
                co_return;
        } else {
            setStatusMessage(outcome.description);
        }
    }
    setRequestsLoadingMore(false);
}

void AppSession::selectRequestTab(AccessRequestTab tab)
{
    if (tab == m_requestTab)
        return;
    setRequestTab(tab);
    setRequestsLoadingTab(true);
    // Deferred to the event loop, so the caller returns with the loading state set before the
    // request begins.
    QTimer::singleShot(0, this, [this] { loadRequests(); });
}

// Counts the requests resolved since the badge was last seen. A visible popover counts as seeing
// them, so it resets the badge instead of fetching.
QCoro::Task<> AppSession::recountUnseenResolutions()
{
    if (!m_isLinked || m_isPopoverVisible) {
        if (m_isPopoverVisible)
            markRequestsBadgeSeen();
        co_return;
    }
    const std::optional<QDateTime> seenAt = readBadgeSeenAt(*m_defaults);
    // With no earlier time to compare with, counting starts now and older resolutions are not
    // reported as new.
    if (!seenAt) {
        markRequestsBadgeSeen();
        co_return;
    }
    const QPointer<AppSession> self(this);
    std::optional<AccessRequestPage> page;
    try {
        const std::optional<QString> anyStatus;
        const std::optional<QString> firstPage;
        // Fetches across all statuses, separately from the selected tab. Only this first page is
        // examined, so the badge cannot exceed the number of items on it.
        page = co_await fetchRequestPage(anyStatus, firstPage, kUnseenCountPageSize);
    } catch (...) {
        // The badge keeps its count until a later load succeeds.
    }
    if (!self || !page)
        co_return;
    int count = 0;
    for (const DeviceAccessRequest& request : page->items) {
        if (isResolvedSince(request, *seenAt))
            ++count;
    }
    // The popover may have opened during the fetch. With 3 newly resolved requests the badge shows
    // 3 if it is still closed, and 0 if it is open.
    setUnseenResolutionCount(m_isPopoverVisible ? 0 : count);
}

void AppSession::markRequestsBadgeSeen()
{
    // Stored as seconds with a fraction: 1500 ms after the epoch becomes 1.5.
    m_defaults->setValue(defaults_keys::kBadgeSeenAt, double(m_clock->now().toMSecsSinceEpoch()) / 1000.0);
    setUnseenResolutionCount(0);
}

QCoro::Task<> AppSession::updateRealtime()
{
    const QPointer<AppSession> self(this);
    if (m_isLinked) {
        co_await DeviceAPIClient::ensureFreshToken(m_clock);
        if (!self)
            co_return;
    }
    // Read after the refresh above, so that the connection gets the renewed access token. The link
    // is also tested again, as it may have ended during the wait; without a link or tokens the
    // connection is closed.
    const std::optional<DeviceTokens> tokens = DeviceSessionStore::currentTokens();
    if (m_isLinked && tokens)
        m_realtime->connect(tokens->accessToken);
    else
        m_realtime->disconnect();
}

} // namespace vantrel
