/*
 * Connects a request section to the session in both directions. Changes in the session make the
 * binding rebuild the whole section model, while the section's callbacks call into the session
 * through guarded pointers. Cancelling runs as a coroutine that calls the service, reloads the
 * list and hands back the failure's text.
 */
#include "agent/views/popover/requests_section_binding.h"

#include "agent/session/access_request_api.h"
#include "agent/session/app_session.h"
#include "agent/views/popover/requests_section.h"

namespace vantrel {

namespace {

RequestsSectionActions liveActions(AppSession& session)
{
    // The callbacks are stored in the section and may be called after the session is gone;
    // choosing a tab or loading more then does nothing.
    const QPointer<AppSession> live(&session);
    RequestsSectionActions actions;
    actions.selectTab = [live](AccessRequestTab tab) {
        if (live)
            live->selectRequestTab(tab);
    };
    // The session itself keeps one page load at a time.
    actions.loadMore = [live] {
        if (live)
            live->loadMoreRequests();
    };
    actions.cancel = [live](QString id) { return cancelAccessRequestAndReload(live, std::move(id)); };
    return actions;
}

} // namespace

// Sets no model itself, so the section must already have been built with the current one.
RequestsSectionBinding::RequestsSectionBinding(AppSession& session, RequestsSection* section)
    : QObject(section)
    , m_session(session)
    , m_section(section)
{
    const auto follow = [this] { m_section->setModel(requestsSectionModel(inputsOf(m_session))); };
    for (const auto changed : {&AppSession::requestsChanged, &AppSession::requestsReadyChanged,
             &AppSession::requestsCursorChanged, &AppSession::requestsLoadingMoreChanged,
             &AppSession::requestsLoadingTabChanged, &AppSession::requestTabChanged, &AppSession::vendorsChanged})
        connect(&session, changed, this, follow);
}

RequestsSectionInputs RequestsSectionBinding::inputsOf(const AppSession& session)
{
    // Filled by position, so the order must match the members of `RequestsSectionInputs`.
    return {session.requests(), session.requestsReady(), session.requestsCursor(), session.requestsLoadingMore(),
        session.requestsLoadingTab(), session.requestTab(), session.vendors()};
}

QCoro::Task<std::optional<QString>> cancelAccessRequestAndReload(QPointer<AppSession> session, QString id)
{
    // Kept outside the handler because C++ doesn't allow `co_await` inside a `catch` block, and
    // the reload has to follow a failure too.
    std::optional<QString> failure;
    try {
        co_await DeviceAPIClient::cancelAccessRequest(std::move(id));
    } catch (...) {
        failure = failureDescription(std::current_exception());
    }
    // The reload shows the request's real status either way.
    if (session)
        co_await session->loadRequests();
    co_return failure;
}

RequestsSection* makeRequestsSection(AppSession& session, QWidget* parent, VendorLogoCache* logos)
{
    auto* section = new RequestsSection(
        requestsSectionModel(RequestsSectionBinding::inputsOf(session)), liveActions(session), parent, logos);
    // Not a leak: the binding makes the section its parent and is deleted with it.
    new RequestsSectionBinding(session, section);
    return section;
}

} // namespace vantrel
