// The protection card in every state of its presentation, and the link-conflict and managed set-up notices.
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/popover/managed_enrollment_notice.h"
#include "agent/views/popover/managed_setup_progress.h"
#include "agent/views/popover/protection_card.h"
#include "core/kit/clock.h"
#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

namespace {

// The popover is 400 wide with 20 on each side; the not-linked layouts pad by 28.
constexpr int kCardWidth = 360;
// 400 less 28 on each side.
constexpr int kProgressWidth = 344;

using Kind = SystemExtensionState::Kind;
using Phase = ManagedEnrollmentCoordinator::Phase;

const QString kLastError = QStringLiteral("The VPN configuration could not be started. Try again.");
const QString kExtensionFailure = QStringLiteral("The DNS filter service could not be installed.");
const QString kRefused = QStringLiteral("An administrator must approve switching accounts.");

// A name for the shot and the inputs for its card. The names are string literals, so the pointer
// stays valid in copies of the state.
struct CardState
{
    const char* name;
    ProtectionCardInputs inputs;
};

// The defaults describe a computer where all is set up, so a state names just what differs from
// that.
ProtectionCardInputs inputs(ProtectionStatus status, SystemExtensionState extension = Kind::activated,
    CatalogLoadState catalog = CatalogLoadState::ready)
{
    ProtectionCardInputs i;
    i.catalogLoadState = catalog;
    // The counts depend on the catalog: a ready one has 12 services with 11 of them blocked, and
    // one that is loading or has failed has none of either.
    i.vendorCount = catalog == CatalogLoadState::ready ? 12 : 0;
    i.blockedVendorCount = catalog == CatalogLoadState::ready ? 11 : 0;
    i.status = status;
    i.extensionState = std::move(extension);
    return i;
}

// Takes the inputs by value and returns the changed copy, so a state that inputs() has no
// parameter for can still be written as one expression in the table.
template <typename F> ProtectionCardInputs with(ProtectionCardInputs i, F change)
{
    change(i);
    return i;
}

// Ordered from the catalog through the extension to the status. Entries in the first two groups
// also carry a status, which shows what the card puts first when several conditions hold.
std::vector<CardState> cardStates()
{
    // Shared by two entries that differ in their status, off and connecting.
    const auto failed = SystemExtensionState::failed(kExtensionFailure);
    return {
        {"catalog-loading", inputs(ProtectionStatus::off, Kind::unknown, CatalogLoadState::loading)},
        {"catalog-failed", inputs(ProtectionStatus::on, Kind::activated, CatalogLoadState::failed)},
        {"catalog-failed-retrying",
            with(inputs(ProtectionStatus::on, Kind::activated, CatalogLoadState::failed),
                [](auto& i) { i.isRefreshingCatalog = true; })},
        {"extension-activating", inputs(ProtectionStatus::on, Kind::activating)},
        {"extension-awaiting-approval", inputs(ProtectionStatus::off, Kind::awaitingApproval)},
        {"extension-reboot-required", inputs(ProtectionStatus::off, Kind::rebootRequired)},
        {"extension-failed", inputs(ProtectionStatus::off, failed)},
        {"extension-failed-while-connecting", inputs(ProtectionStatus::connecting, failed)},
        {"status-off", inputs(ProtectionStatus::off)},
        {"status-off-enabling", with(inputs(ProtectionStatus::off), [](auto& i) { i.enabling = true; })},
        {"status-off-last-error", with(inputs(ProtectionStatus::off), [](auto& i) { i.lastError = kLastError; })},
        {"status-off-vpn-denied",
            with(inputs(ProtectionStatus::off),
                [](auto& i) {
                    // The same error as in the entry before, now together with the refusal, to
                    // show how the card presents the two at once.
                    i.lastError = kLastError;
                    i.vpnPermissionDenied = true;
                })},
        {"status-connecting", inputs(ProtectionStatus::connecting)},
        {"status-on", inputs(ProtectionStatus::on)},
        {"status-on-no-services",
            with(inputs(ProtectionStatus::on),
                [](auto& i) {
                    // The catalog is still ready here, so this is an empty catalog and not one
                    // that is missing, as in the loading and failed states.
                    i.vendorCount = 0;
                    i.blockedVendorCount = 0;
                })},
        {"status-stopping", inputs(ProtectionStatus::stopping)},
        {"status-unavailable", inputs(ProtectionStatus::unavailable)},
        {"status-unavailable-last-error",
            with(inputs(ProtectionStatus::unavailable), [](auto& i) { i.lastError = kLastError; })},
    };
}

} // namespace

void registerProtectionStates(GalleryRegistry& registry)
{
    const QString card = QStringLiteral("protection-card");
    // The temporary list lives until the loop ends. The factories copy their state, so they do not
    // depend on it afterwards.
    for (const CardState& state : cardStates()) {
        registry.add(card, QString::fromUtf8(state.name), kCardWidth, [state] {
            return GalleryView {std::make_unique<ProtectionCard>(protectionCardModel(state.inputs)), {}};
        });
    }

    // Half way from starting to a refused VPN: the card grows to its new height while the new parts fade in.
    registry.add(card, QStringLiteral("growing"), kCardWidth, [] {
        // Starts out as the connecting card; the second model is set later, in the play step, so
        // that there is a change to animate.
        auto view = std::make_unique<ProtectionCard>(protectionCardModel(inputs(ProtectionStatus::connecting)));
        // Taken before the unique_ptr is moved into the result, for use in the play step.
        ProtectionCard* shown = view.get();
        return GalleryView {std::move(view), {}, [shown](VirtualClock& clock) {
                                // The model has to change before the clock advances. In the other
                                // order the time would pass with no transition running, and the
                                // shot would show its start.
                                shown->setModel(protectionCardModel(with(
                                    inputs(ProtectionStatus::off), [](auto& i) { i.vpnPermissionDenied = true; })));
                                clock.advance(std::chrono::milliseconds(125));
                            }};
    });

    const QString notice = QStringLiteral("link-conflict-notice");
    // The error and the resolving flag are the two arguments of the notice's model. No state here
    // sets both.
    struct NoticeState
    {
        const char* name;
        std::optional<QString> error;
        bool resolving;
    };
    // Starts with the short refusal and goes on, so the two states show the same text on few lines
    // and wrapped over more.
    const QString longError = kRefused
        + QStringLiteral(" Ask someone with an administrator account on this computer to "
                         "approve the switch, then try again.");
    for (const NoticeState& state :
        {NoticeState {"default", std::nullopt, false}, NoticeState {"switching", std::nullopt, true},
            NoticeState {"refused", kRefused, false}, NoticeState {"long-error", longError, false}}) {
        // The state is copied, with its error text, because the list in the loop header is gone
        // once the loop ends.
        registry.add(notice, QString::fromUtf8(state.name), kCardWidth, [state] {
            return GalleryView {
                std::make_unique<LinkConflictNotice>(linkConflictNoticeModel(state.error, state.resolving)), {}};
        });
    }

    const QString managed = QStringLiteral("managed-setup");
    // Used by both loops below, which differ in the widget they build and in its width.
    struct PhaseState
    {
        const char* name;
        Phase phase;
    };
    // Two gaps in the configuration and one failure. The failure text is long enough to make the
    // notice wrap.
    for (const PhaseState& state : {PhaseState {"notice-missing-name", Phase::incomplete(ManagedConfigGap::name)},
             PhaseState {"notice-missing-identity", Phase::incomplete(ManagedConfigGap::identity)},
             PhaseState {"notice-failed",
                 Phase::failed(QStringLiteral("This enrollment token has expired. Ask your administrator for a new "
                                              "configuration."))}}) {
        registry.add(managed, QString::fromUtf8(state.name), kCardWidth, [state] {
            return GalleryView {std::make_unique<ManagedEnrollmentNotice>(state.phase), {}};
        });
    }
    for (const PhaseState& state : {PhaseState {"progress-enrolling", Phase::enrolling()},
             PhaseState {"progress-waiting-for-network", Phase::waitingForNetwork()}}) {
        // The narrower width belongs to the progress view, which sits in a layout with wider
        // padding than the notices above.
        registry.add(managed, QString::fromUtf8(state.name), kProgressWidth, [state] {
            return GalleryView {std::make_unique<ManagedSetupProgress>(state.phase), {}};
        });
    }
}

} // namespace vantrel::gallery
