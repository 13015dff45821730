// The access-request form and list in each of their states.
#include "agent/views/popover/request_access_view.h"
#include "agent/views/popover/request_row.h"
#include "agent/views/popover/requests_section.h"
#include "agent/views/popover/vendor_logo.h"
#include "agent/views/view_environment.h"
#include "core/device_api_error.h"
#include "core/kit/clock.h"
#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

namespace {

constexpr int kPopoverWidth = 400;
constexpr int kPopoverHeight = 660;
constexpr int kSectionWidth = 360;
constexpr int kSectionHeight = 420;

AiVendor vendor(const char* id, const char* name, const char* domain, bool featured = false)
{
    AiVendor v;
    v.id = QString::fromUtf8(id);
    v.name = QString::fromUtf8(name);
    v.mainDomain = QString::fromUtf8(domain);
    v.hosts = {v.mainDomain};
    v.logoUrl = QStringLiteral("/logos/%1.svg").arg(v.id);
    if (featured)
        v.featured = true;
    return v;
}

const QList<AiVendor>& catalog()
{
    static const QList<AiVendor> vendors
        = {vendor("chatter", "Chatter", "chat.example", true), vendor("muse", "Muse", "muse.example", true),
            vendor("quill", "Quill", "quill.example"), vendor("atlas", "Atlas", "atlas.example"),
            vendor("nimbus", "Nimbus", "nimbus.example"), vendor("orbit", "Orbit", "orbit.example")};
    return vendors;
}

std::function<bool()> logosSettled(const QWidget* view)
{
    return [view] {
        const auto logos = view->findChildren<VendorLogo*>();
        return std::none_of(logos.cbegin(), logos.cend(), [](const VendorLogo* logo) { return logo->isLoading(); });
    };
}

// What the form says when the service refused the connection.
QString refusedConnection()
{
    return failureDescription(
        std::make_exception_ptr(TransportError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"))));
}

GalleryView form(RequestFormCatalog catalogState, RequestFormState state = {})
{
    auto view
        = std::make_unique<RequestAccessView>(std::move(catalogState), std::move(state), nullptr, monogramLogos());
    view->setFixedHeight(kPopoverHeight);
    auto ready = logosSettled(view.get());
    return {std::move(view), ready};
}

RequestFormState chosen()
{
    RequestFormState state;
    state.selected = catalog()[0];
    state.duration = QStringLiteral("2h");
    state.justification = QStringLiteral("Drafting the quarterly report with the team.");
    return state;
}

QString sinceNow(qint64 seconds)
{
    return ViewEnvironment::current().clock().now().addSecs(seconds).toString(Qt::ISODate);
}

DeviceAccessRequest request(const char* id, const char* host, const char* status, qint64 requestedAgo,
    std::optional<qint64> grantEnds = std::nullopt, std::optional<QString> justification = std::nullopt)
{
    DeviceAccessRequest r;
    r.id = QString::fromUtf8(id);
    r.hostname = QString::fromUtf8(host);
    r.duration = QStringLiteral("1h");
    r.status = QString::fromUtf8(status);
    r.requestedAt = sinceNow(-requestedAgo);
    if (grantEnds)
        r.grantExpiresAt = sinceNow(*grantEnds);
    r.justification = std::move(justification);
    return r;
}

QList<DeviceAccessRequest> everyStatus()
{
    return {request("r1", "chat.example", "pending", 40, std::nullopt,
                QStringLiteral("Summarising the customer interviews for the product review next week, "
                               "which needs a longer context than our in-house tool offers.")),
        request("r2", "muse.example", "approved", 600, 5400), request("r3", "quill.example", "approved", 7200, -60),
        request("r4", "atlas.example", "denied", 86400, std::nullopt, QStringLiteral("Translation")),
        request("r5", "tools.unknown.example", "in review", 300)};
}

GalleryView section(RequestsSectionInputs inputs, const QString& cancelling = {})
{
    inputs.vendors = catalog();
    auto view = std::make_unique<RequestsSection>(
        requestsSectionModel(inputs), RequestsSectionActions {}, nullptr, monogramLogos());
    view->setFixedHeight(kSectionHeight);
    if (RequestRow* row = view->row(cancelling))
        row->setCancelling(true);
    auto ready = logosSettled(view.get());
    return {std::move(view), ready};
}

RequestsSectionInputs loaded(QList<DeviceAccessRequest> requests, AccessRequestTab tab = AccessRequestTab::all)
{
    RequestsSectionInputs inputs;
    inputs.ready = true;
    inputs.requests = std::move(requests);
    inputs.tab = tab;
    return inputs;
}

} // namespace

void registerRequestStates(GalleryRegistry& registry)
{
    const QString formGroup = QStringLiteral("request-form");
    const RequestFormCatalog ready {catalog(), CatalogLoadState::ready};
    registry.add(formGroup, QStringLiteral("empty"), kPopoverWidth, [ready] { return form(ready); });
    registry.add(formGroup, QStringLiteral("catalog-loading"), kPopoverWidth, [] {
        return form({{}, CatalogLoadState::loading});
    });
    registry.add(formGroup, QStringLiteral("catalog-failed"), kPopoverWidth, [] {
        return form({{}, CatalogLoadState::failed});
    });
    registry.add(formGroup, QStringLiteral("catalog-retrying"), kPopoverWidth, [] {
        return form({{}, CatalogLoadState::failed, true});
    });
    // Half way from the placeholder to the services, the one fading out over the other fading in.
    registry.add(formGroup, QStringLiteral("catalog-arriving"), kPopoverWidth, [ready] {
        GalleryView view = form({{}, CatalogLoadState::loading});
        auto* shown = static_cast<RequestAccessView*>(view.widget.get());
        view.play = [shown, ready](VirtualClock& clock) {
            shown->setCatalog(ready);
            clock.advance(std::chrono::milliseconds(100));
        };
        return view;
    });
    registry.add(formGroup, QStringLiteral("searching"), kPopoverWidth, [ready] {
        RequestFormState state;
        state.query = QStringLiteral("u");
        return form(ready, state);
    });
    registry.add(formGroup, QStringLiteral("no-results"), kPopoverWidth, [ready] {
        RequestFormState state;
        state.query = QStringLiteral(" Zed ");
        return form(ready, state);
    });
    // The chosen service's logo has not loaded: its monogram stands on the row's fill.
    registry.add(
        formGroup, QStringLiteral("selected-without-logo"), kPopoverWidth, [ready] { return form(ready, chosen()); });
    registry.add(formGroup, QStringLiteral("selected-then-searched-away"), kPopoverWidth, [ready] {
        RequestFormState state = chosen();
        state.query = QStringLiteral("orbit");
        return form(ready, state);
    });
    registry.add(formGroup, QStringLiteral("submitting"), kPopoverWidth, [ready] {
        RequestFormState state = chosen();
        state.busy = true;
        return form(ready, state);
    });
    // Half way through the error line's fade while the form makes room for it.
    registry.add(formGroup, QStringLiteral("failing"), kPopoverWidth, [ready] {
        RequestFormState state = chosen();
        state.busy = true;
        GalleryView view = form(ready, state);
        auto* shown = static_cast<RequestAccessView*>(view.widget.get());
        view.play = [shown](VirtualClock& clock) {
            shown->endSubmission(refusedConnection());
            clock.advance(std::chrono::milliseconds(100));
        };
        return view;
    });
    registry.add(formGroup, QStringLiteral("failed"), kPopoverWidth, [ready] {
        RequestFormState state = chosen();
        state.error = refusedConnection();
        return form(ready, state);
    });

    const QString listGroup = QStringLiteral("request-list");
    registry.add(listGroup, QStringLiteral("loading"), kSectionWidth, [] { return section({}); });
    registry.add(listGroup, QStringLiteral("loading-tab-over-stale-rows"), kSectionWidth, [] {
        RequestsSectionInputs inputs = loaded(everyStatus(), AccessRequestTab::pending);
        inputs.loadingTab = true;
        return section(inputs);
    });
    for (const AccessRequestTab tab : kAccessRequestTabs) {
        registry.add(listGroup, QStringLiteral("empty-") + rawValue(tab), kSectionWidth,
            [tab] { return section(loaded({}, tab)); });
    }
    registry.add(
        listGroup, QStringLiteral("rows-of-each-status"), kSectionWidth, [] { return section(loaded(everyStatus())); });
    registry.add(listGroup, QStringLiteral("single-row"), kSectionWidth, [] {
        return section(loaded({request("r2", "muse.example", "approved", 600, 5400)}, AccessRequestTab::approved));
    });
    registry.add(listGroup, QStringLiteral("loading-more"), kSectionWidth, [] {
        QList<DeviceAccessRequest> requests;
        for (int i = 0; i < 3; ++i)
            requests.append(
                request(qPrintable(QStringLiteral("d%1").arg(i)), "atlas.example", "denied", 3600 * (i + 1)));
        RequestsSectionInputs inputs = loaded(requests, AccessRequestTab::denied);
        inputs.cursor = QStringLiteral("next");
        inputs.loadingMore = true;
        return section(inputs);
    });
    // Half way from the placeholder to the rows: the one fades out over the other fading in.
    registry.add(listGroup, QStringLiteral("rows-arriving"), kSectionWidth, [] {
        GalleryView view = section({});
        auto* shown = static_cast<RequestsSection*>(view.widget.get());
        view.play = [shown](VirtualClock& clock) {
            RequestsSectionInputs inputs = loaded(everyStatus());
            inputs.vendors = catalog();
            shown->setModel(requestsSectionModel(inputs));
            clock.advance(std::chrono::milliseconds(100));
        };
        return view;
    });
    registry.add(listGroup, QStringLiteral("cancel-in-progress"), kSectionWidth,
        [] { return section(loaded(everyStatus()), QStringLiteral("r1")); });
}

} // namespace vantrel::gallery
