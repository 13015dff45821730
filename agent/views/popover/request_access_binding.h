#pragma once

#include "agent/views/popover/request_form_model.h"

#include <QObject>
#include <QPointer>

#include <qcorotask.h>

class QWidget;

namespace vantrel {

class AppSession;
class RequestAccessView;
class VendorLogoCache;

// Ties one request form to the session: the catalog follows the session, a submission goes to the
// service and, once it is accepted, reloads the request list before the form leaves; "Try again" refreshes
// the catalog. Owned by its form.
class RequestAccessBinding final : public QObject
{
    Q_OBJECT

public:
    RequestAccessBinding(AppSession& session, RequestAccessView* view);

    static RequestFormCatalog catalogOf(const AppSession& session);

private:
    // Neither is cancelled when the form goes away; both check what is left after each wait.
    static QCoro::Task<> submit(QPointer<AppSession> session, QPointer<RequestAccessView> view);
    static QCoro::Task<> retryCatalog(QPointer<AppSession> session);

    AppSession& m_session;
    RequestAccessView* m_view;
};

// A new form bound to `session`. Each opening of the form gets its own, so nothing entered survives it.
RequestAccessView* makeRequestAccessView(
    AppSession& session, QWidget* parent = nullptr, VendorLogoCache* logos = nullptr);

} // namespace vantrel
