#pragma once

#include "agent/session/catalog_load_state.h"
#include "agent/session/device_access_request.h"
#include "agent/session/entitlement_gate.h"
#include "agent/session/link_handoff.h"
#include "agent/session/managed_agent_config.h"
#include "agent/session/tunnel_manager.h"
#include "core/ai_vendor.h"
#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"
#include "core/kit/task_slot.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class AdminApproval;
class BackgroundSessionStorage;
class DefaultsSuite;
class DeviceRealtimeClient;
class ManagedEnroller;
class ManagedEnrollmentCoordinator;
class SessionExtension;

// What the session is built on. `production()` gives the real ones; tests swap any of them.
struct AppSessionEnvironment
{
    Clock* clock = &Clock::system();
    // The user's standard defaults.
    std::shared_ptr<QSettings> defaults;
    // The app-group suite; may be null when its folder cannot be opened.
    std::shared_ptr<DefaultsSuite> suite;
    std::shared_ptr<SessionExtension> extension;
    std::shared_ptr<ManagedEnroller> enroller;
    // Reads and classifies the administrator's configuration afresh.
    std::function<ManagedAgentConfig::State()> readManagedConfig;
    std::shared_ptr<AdminApproval> adminApproval;
    // Given the restored status and the standard defaults, where the manager records its status.
    std::function<std::unique_ptr<TunnelManager>(ProtectionStatus, QSettings*)> makeTunnel;
    std::function<std::unique_ptr<DeviceRealtimeClient>()> makeRealtime;
    // The start-up sequence stays off in a test host and in the uninstaller.
    bool skipsBootstrap = false;
    // The keyring behind the session store, whose first read the start-up waits for; none when the store
    // answers at once.
    std::shared_ptr<BackgroundSessionStorage> sessionStorage;

    static AppSessionEnvironment production();
};

// The agent's state: whether and how the computer is linked, the AI-service catalog, the access-request
// list and its badge, an interactive link and a link conflict. It owns the tunnel manager, the
// managed-enrollment coordinator and the realtime client, and runs every flow of the agent. Lives on the
// GUI thread for the life of the process; each property notifies only when its value changes.
class AppSession final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(EntitlementGate::Destination destination READ destination NOTIFY destinationChanged)
    Q_PROPERTY(QList<AiVendor> vendors READ vendors NOTIFY vendorsChanged)
    Q_PROPERTY(int blockedVendorCount READ blockedVendorCount NOTIFY blockedVendorCountChanged)
    Q_PROPERTY(CatalogLoadState catalogLoadState READ catalogLoadState NOTIFY catalogLoadStateChanged)
    Q_PROPERTY(bool isRefreshingCatalog READ isRefreshingCatalog WRITE setIsRefreshingCatalog NOTIFY
            isRefreshingCatalogChanged)
    Q_PROPERTY(QList<DeviceAccessRequest> requests READ requests NOTIFY requestsChanged)
    Q_PROPERTY(bool requestsReady READ requestsReady NOTIFY requestsReadyChanged)
    Q_PROPERTY(std::optional<QString> requestsCursor READ requestsCursor NOTIFY requestsCursorChanged)
    Q_PROPERTY(bool requestsLoadingMore READ requestsLoadingMore NOTIFY requestsLoadingMoreChanged)
    Q_PROPERTY(bool requestsLoadingTab READ requestsLoadingTab NOTIFY requestsLoadingTabChanged)
    Q_PROPERTY(AccessRequestTab requestTab READ requestTab NOTIFY requestTabChanged)
    Q_PROPERTY(bool isLinking READ isLinking NOTIFY isLinkingChanged)
    Q_PROPERTY(bool isLinked READ isLinked NOTIFY isLinkedChanged)
    Q_PROPERTY(std::optional<QString> userCode READ userCode NOTIFY userCodeChanged)
    Q_PROPERTY(std::optional<QString> linkError READ linkError NOTIFY linkErrorChanged)
    Q_PROPERTY(std::optional<int> linkCloseIn READ linkCloseIn NOTIFY linkCloseInChanged)
    Q_PROPERTY(std::optional<QString> statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool opensAtLinkWall READ opensAtLinkWall WRITE setOpensAtLinkWall NOTIFY opensAtLinkWallChanged)
    Q_PROPERTY(bool linkConflict READ linkConflict NOTIFY linkConflictChanged)
    Q_PROPERTY(bool resolvingLinkConflict READ resolvingLinkConflict NOTIFY resolvingLinkConflictChanged)
    Q_PROPERTY(std::optional<QString> linkConflictError READ linkConflictError NOTIFY linkConflictErrorChanged)
    Q_PROPERTY(int unseenResolutionCount READ unseenResolutionCount NOTIFY unseenResolutionCountChanged)

public:
    enum class HandoffKind { adopt, replace };

    static inline const QString kAdministratorRequiredText
        = QStringLiteral("An administrator must approve switching accounts.");
    // The status banner while the start-up waits on the keyring, which may be asking the user to unlock it.
    static inline const QString kWaitingForKeyringText = QStringLiteral("Waiting for the keyring to unlock…");
    // The administrator action behind switching accounts; the daemon checks the same one.
    static inline const QString kReplaceAccountAction = QStringLiteral("ai.vantrel.desktop-agent.replace-account");

    static constexpr std::chrono::milliseconds kHandoffTimeout {4'000};
    static constexpr std::chrono::milliseconds kManagedWatchPeriod {30'000};
    static constexpr int kLinkCloseSeconds = 10;
    static constexpr int kRequestPageSize = 20;
    static constexpr int kUnseenCountPageSize = 100;

    explicit AppSession(
        AppSessionEnvironment environment = AppSessionEnvironment::production(), QObject* parent = nullptr);
    ~AppSession() override;

    EntitlementGate::Destination destination() const { return m_destination; }
    const QList<AiVendor>& vendors() const { return m_vendors; }
    // The services of `vendors` with at least one host that the last evaluation blocks.
    int blockedVendorCount() const { return m_blockedVendorCount; }
    CatalogLoadState catalogLoadState() const { return m_catalogLoadState; }
    bool isRefreshingCatalog() const { return m_isRefreshingCatalog; }
    const QList<DeviceAccessRequest>& requests() const { return m_requests; }
    bool requestsReady() const { return m_requestsReady; }
    const std::optional<QString>& requestsCursor() const { return m_requestsCursor; }
    bool requestsLoadingMore() const { return m_requestsLoadingMore; }
    bool requestsLoadingTab() const { return m_requestsLoadingTab; }
    AccessRequestTab requestTab() const { return m_requestTab; }
    bool isLinking() const { return m_isLinking; }
    bool isLinked() const { return m_isLinked; }
    const std::optional<QString>& userCode() const { return m_userCode; }
    const std::optional<QString>& linkError() const { return m_linkError; }
    std::optional<int> linkCloseIn() const { return m_linkCloseIn; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    bool opensAtLinkWall() const { return m_opensAtLinkWall; }
    bool linkConflict() const { return m_linkConflict; }
    bool resolvingLinkConflict() const { return m_resolvingLinkConflict; }
    const std::optional<QString>& linkConflictError() const { return m_linkConflictError; }
    int unseenResolutionCount() const { return m_unseenResolutionCount; }
    bool isPopoverVisible() const { return m_isPopoverVisible; }

    // Written by the views: the popover when it hides, the protection card around its retry, the welcome
    // carousel once it has moved to the link page.
    void setIsPopoverVisible(bool visible) { m_isPopoverVisible = visible; }
    void setIsRefreshingCatalog(bool refreshing);
    void setOpensAtLinkWall(bool opens);

    TunnelManager& tunnel() const { return *m_tunnel; }
    ManagedEnrollmentCoordinator& managedEnrollment() const { return *m_managedEnrollment; }

    // Start-up, once per process; later calls wait for that one run.
    QCoro::Task<> bootstrap();
    QCoro::Task<> popoverOpened();

    // Interactive linking.
    void startLinking();
    void cancelLinking();
    void dismissLinking();
    QCoro::Task<> turnOnProtection();
    void startLinkCloseCountdown();

    // Link owner, hand-off and conflicts.
    QCoro::Task<> resolveLinkOwner();
    void writeLaunchDefaults(bool linked);
    QCoro::Task<> handOffSessionToExtension();
    void dismissLinkConflict();
    QCoro::Task<> replaceLinkedAccount();
    QCoro::Task<> handleUnlinked();

    // Catalog, requests and realtime.
    QCoro::Task<> refreshCatalog();
    QCoro::Task<> loadRequests();
    QCoro::Task<> loadMoreRequests();
    void selectRequestTab(AccessRequestTab tab);
    QCoro::Task<> recountUnseenResolutions();
    void markRequestsBadgeSeen();
    QCoro::Task<> updateRealtime();

    // Managed configuration.
    void startManagedWatch();
    QCoro::Task<bool> refreshManagedConfig();
    QCoro::Task<> applyManagedConfig();
    QCoro::Task<> runManagedEnrollment();

    // The send step of a hand-off: the daemon's answer, none when it gave none or an unknown text.
    static QCoro::Task<std::optional<SessionHandoffResult>> sendHandoff(
        std::shared_ptr<SessionExtension> extension, HandoffKind kind, AgentSessionHandoff handoff);

signals:
    void destinationChanged();
    void vendorsChanged();
    void blockedVendorCountChanged();
    void catalogLoadStateChanged();
    void isRefreshingCatalogChanged();
    void requestsChanged();
    void requestsReadyChanged();
    void requestsCursorChanged();
    void requestsLoadingMoreChanged();
    void requestsLoadingTabChanged();
    void requestTabChanged();
    void isLinkingChanged();
    void isLinkedChanged();
    void userCodeChanged();
    void linkErrorChanged();
    void linkCloseInChanged();
    void statusMessageChanged();
    void opensAtLinkWallChanged();
    void linkConflictChanged();
    void resolvingLinkConflictChanged();
    void linkConflictErrorChanged();
    void unseenResolutionCountChanged();
    // The coordinator changed; views that read it through the session redraw.
    void managedEnrollmentChanged();
    void bootstrapFinished();

private:
    enum class BootstrapState { notStarted, running, done };

    template <typename T> void assign(T& field, T value, void (AppSession::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }

    void setDestination(EntitlementGate::Destination destination)
    {
        assign(m_destination, destination, &AppSession::destinationChanged);
    }
    void setVendors(QList<AiVendor> vendors) { assign(m_vendors, std::move(vendors), &AppSession::vendorsChanged); }
    void setBlockedVendorCount(int count)
    {
        assign(m_blockedVendorCount, count, &AppSession::blockedVendorCountChanged);
    }
    void setCatalogLoadState(CatalogLoadState state)
    {
        assign(m_catalogLoadState, state, &AppSession::catalogLoadStateChanged);
    }
    void setRequests(QList<DeviceAccessRequest> requests)
    {
        assign(m_requests, std::move(requests), &AppSession::requestsChanged);
    }
    void setRequestsReady(bool ready) { assign(m_requestsReady, ready, &AppSession::requestsReadyChanged); }
    void setRequestsCursor(std::optional<QString> cursor)
    {
        assign(m_requestsCursor, std::move(cursor), &AppSession::requestsCursorChanged);
    }
    void setRequestsLoadingMore(bool loading)
    {
        assign(m_requestsLoadingMore, loading, &AppSession::requestsLoadingMoreChanged);
    }
    void setRequestsLoadingTab(bool loading)
    {
        assign(m_requestsLoadingTab, loading, &AppSession::requestsLoadingTabChanged);
    }
    void setRequestTab(AccessRequestTab tab) { assign(m_requestTab, tab, &AppSession::requestTabChanged); }
    void setIsLinking(bool linking) { assign(m_isLinking, linking, &AppSession::isLinkingChanged); }
    void setIsLinked(bool linked) { assign(m_isLinked, linked, &AppSession::isLinkedChanged); }
    void setUserCode(std::optional<QString> code) { assign(m_userCode, std::move(code), &AppSession::userCodeChanged); }
    void setLinkError(std::optional<QString> error)
    {
        assign(m_linkError, std::move(error), &AppSession::linkErrorChanged);
    }
    void setLinkCloseIn(std::optional<int> seconds) { assign(m_linkCloseIn, seconds, &AppSession::linkCloseInChanged); }
    void setStatusMessage(std::optional<QString> message)
    {
        assign(m_statusMessage, std::move(message), &AppSession::statusMessageChanged);
    }
    void setLinkConflict(bool conflict) { assign(m_linkConflict, conflict, &AppSession::linkConflictChanged); }
    void setResolvingLinkConflict(bool resolving)
    {
        assign(m_resolvingLinkConflict, resolving, &AppSession::resolvingLinkConflictChanged);
    }
    void setLinkConflictError(std::optional<QString> error)
    {
        assign(m_linkConflictError, std::move(error), &AppSession::linkConflictErrorChanged);
    }
    void setUnseenResolutionCount(int count)
    {
        assign(m_unseenResolutionCount, count, &AppSession::unseenResolutionCountChanged);
    }

    void observeTunnelStatus();
    void tunnelStatusChanged();
    QCoro::Task<> handOffThenEnroll();

    QCoro::Task<> runBootstrap();
    QCoro::Task<> runLink(CancelToken token);
    QCoro::Task<> runLinkCloseCountdown(CancelToken token);
    // The follow-up once a session is in place: it stops at the first await that outlives this object.
    QCoro::Task<> refreshCatalogRequestsAndRealtime();
    QCoro::Task<> runManagedWatch(CancelToken token);

    QCoro::Task<> waitForSessionStorage();
    QCoro::Task<LinkHandoff::Outcome> performHandoffUnderLock(HandoffKind kind);
    void applyHandoffOutcome(LinkHandoff::Outcome outcome);
    void installExtensionBroker();

    QCoro::Task<> loadRequestsAfterRealtime();
    QCoro::Task<AccessRequestPage> fetchRequestPage(
        std::optional<QString> status, std::optional<QString> cursor, int limit);

    Clock* m_clock;
    std::shared_ptr<QSettings> m_defaults;
    std::shared_ptr<DefaultsSuite> m_suite;
    std::shared_ptr<SessionExtension> m_extension;
    std::shared_ptr<AdminApproval> m_adminApproval;
    std::shared_ptr<BackgroundSessionStorage> m_sessionStorage;
    bool m_skipsBootstrap;

    EntitlementGate::Destination m_destination = EntitlementGate::Destination::onboarding;
    QList<AiVendor> m_vendors;
    int m_blockedVendorCount = 0;
    CatalogLoadState m_catalogLoadState = CatalogLoadState::loading;
    bool m_isRefreshingCatalog = false;
    QList<DeviceAccessRequest> m_requests;
    bool m_requestsReady = false;
    std::optional<QString> m_requestsCursor;
    bool m_requestsLoadingMore = false;
    bool m_requestsLoadingTab = false;
    AccessRequestTab m_requestTab = AccessRequestTab::all;
    bool m_isLinking = false;
    bool m_isLinked = false;
    std::optional<QString> m_userCode;
    std::optional<QString> m_linkError;
    std::optional<int> m_linkCloseIn;
    std::optional<QString> m_statusMessage;
    bool m_opensAtLinkWall = false;
    bool m_linkConflict = false;
    bool m_resolvingLinkConflict = false;
    std::optional<QString> m_linkConflictError;
    int m_unseenResolutionCount = 0;
    bool m_isPopoverVisible = false;

    std::unique_ptr<TunnelManager> m_tunnel;
    std::unique_ptr<ManagedEnrollmentCoordinator> m_managedEnrollment;
    std::unique_ptr<DeviceRealtimeClient> m_realtime;
    std::optional<ProtectionStatus> m_lastTunnelStatus;

    TaskSlot m_linkSlot;
    TaskSlot m_linkDismissSlot;
    TaskSlot m_managedWatchSlot;
    bool m_managedWatchStarted = false;
    BootstrapState m_bootstrapState = BootstrapState::notStarted;
    bool m_handoffInFlight = false;
};

} // namespace vantrel
