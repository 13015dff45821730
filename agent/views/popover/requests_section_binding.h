#pragma once

#include "agent/views/popover/request_list_model.h"

#include <QObject>
#include <QPointer>

#include <qcorotask.h>

class QWidget;

namespace vantrel {

class AppSession;
class RequestsSection;
class VendorLogoCache;

// Keeps a request section in step with the session's request list and catalog, and sends its tab
// choices, page requests and cancellations to the session. Owned by its section.
class RequestsSectionBinding final : public QObject
{
    Q_OBJECT

public:
    RequestsSectionBinding(AppSession& session, RequestsSection* section);

    static RequestsSectionInputs inputsOf(const AppSession& session);

private:
    AppSession& m_session;
    RequestsSection* m_section;
};

// The service's cancel call, then a reload whether or not it went through, so the row shows the
// request's real status. The failure's text when the cancel failed, none when it went through.
QCoro::Task<std::optional<QString>> cancelAccessRequestAndReload(QPointer<AppSession> session, QString id);

// A request section bound to `session`.
RequestsSection* makeRequestsSection(AppSession& session, QWidget* parent = nullptr, VendorLogoCache* logos = nullptr);

} // namespace vantrel
