/*
 * Connects a request form to the session in both directions. Session signals push a fresh catalog
 * into the form, and the form's signals start coroutines that submit the request or refresh the
 * catalog. The coroutines are static and hold guarded pointers, because the form or the session
 * can vanish while they wait.
 */
#include "agent/views/popover/request_access_binding.h"

#include "agent/session/access_request_api.h"
#include "agent/session/app_session.h"
#include "agent/views/popover/request_access_view.h"
#include "core/device_api_error.h"

#include <exception>

namespace vantrel {

RequestAccessBinding::RequestAccessBinding(AppSession& session, RequestAccessView* view)
    : QObject(view)
    , m_session(session)
    , m_view(view)
{
    const auto follow = [this] { m_view->setCatalog(catalogOf(m_session)); };
    connect(&session, &AppSession::vendorsChanged, this, follow);
    connect(&session, &AppSession::catalogLoadStateChanged, this, follow);
    connect(&session, &AppSession::isRefreshingCatalogChanged, this, follow);
    connect(view, &RequestAccessView::submitRequested, this, [this] { submit(&m_session, m_view); });
    connect(view, &RequestAccessView::retryRequested, this, [this] { retryCatalog(&m_session); });
}

RequestFormCatalog RequestAccessBinding::catalogOf(const AppSession& session)
{
    return {session.vendors(), session.catalogLoadState(), session.isRefreshingCatalog()};
}

QCoro::Task<> RequestAccessBinding::submit(QPointer<AppSession> session, QPointer<RequestAccessView> view)
{
    const RequestFormState state = view->state();
    if (!state.selected || state.busy)
        co_return;
    // Marks the form busy before the first wait, so a second click stops at the check above.
    view->beginSubmission();

    std::exception_ptr failure;
    try {
        QString hostname = state.selected->mainDomain;
        QString duration = state.duration;
        std::optional<QString> justification = state.justification;
        co_await DeviceAPIClient::submitAccessRequest(
            std::move(hostname), std::move(duration), std::move(justification));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A form that is gone has no line left to show the message on.
        if (view)
            view->endSubmission(failureDescription(failure));
        co_return;
    }
    // The form stays busy while the list reloads.
    if (session)
        co_await session->loadRequests();
    // The form may have been left and another opened meanwhile; only this one may leave.
    if (!view)
        co_return;
    // Does nothing if the form has already asked to close.
    view->leave();
    view->endSubmission(std::nullopt);
}

QCoro::Task<> RequestAccessBinding::retryCatalog(QPointer<AppSession> session)
{
    if (!session)
        co_return;
    // catalogOf() passes this flag on to the form.
    session->setIsRefreshingCatalog(true);
    co_await session->refreshCatalog();
    if (session)
        session->setIsRefreshingCatalog(false);
}

RequestAccessView* makeRequestAccessView(AppSession& session, QWidget* parent, VendorLogoCache* logos)
{
    // The form starts with the current catalog because the binding reacts only to later changes.
    auto* view = new RequestAccessView(RequestAccessBinding::catalogOf(session), {}, parent, logos);
    // The view becomes the binding's parent and deletes it.
    new RequestAccessBinding(session, view);
    return view;
}

} // namespace vantrel
