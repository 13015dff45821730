// The pairing screen and the protection set-up card in each of their states.
#include "agent/views/linking/link_pro_view.h"
#include "agent/views/linking/link_success_card.h"
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/view_environment.h"
#include "core/kit/one_shot.h"
#include "tools/gallery/gallery_registry.h"

namespace vantrel::gallery {

namespace {

// The onboarding window's content width, and the card's inside the screen's side margins.
constexpr int kScreenWidth = 440;
// 440 less a margin of 24 on each side.
constexpr int kCardWidth = 392;

const QString kOrigin = QStringLiteral("https://app.vantrel.ai");
const QString kCode = QStringLiteral("BCDF-GHJK");
const QString kLinkError = QStringLiteral("The code expired before this computer was assigned. Try again.");
const QString kVpnError = QStringLiteral("The VPN configuration could not be saved.");

// A task that is complete as soon as it has run, for cards whose turn-on action is not what the
// state is about.
QCoro::Task<> finished()
{
    co_return;
}

// A turn-on request that runs until the card that started it goes away.
QCoro::Task<> untilSet(std::shared_ptr<OneShot<bool>> shot)
{
    // The shot is a by-value parameter, so the coroutine's frame holds its own reference and the
    // shot stays alive while the task is suspended here.
    co_await *shot;
}

// Makes a card with actions that do nothing and gives it its notice before its inputs. The card
// has no parent yet: the set-up states wrap it in a unique_ptr, and screen() hands it to the view.
LinkSuccessCard* card(const LinkSuccessCardInputs& inputs)
{
    auto* made = new LinkSuccessCard({[] { return finished(); }, [] {}, [] {}});
    made->setConflictNotice(new LinkConflictNotice(linkConflictNoticeModel(std::nullopt, false)));
    made->setInputs(inputs);
    return made;
}

// Fields not set here keep their defaults. With the status alone, the extension counts as
// activated, so inputs(ProtectionStatus::off) means that just protection itself is still to be
// turned on.
LinkSuccessCardInputs inputs(
    ProtectionStatus status, SystemExtensionState extension = SystemExtensionState::Kind::activated)
{
    LinkSuccessCardInputs in;
    in.status = status;
    in.extensionState = extension;
    return in;
}

// The embedded card is always off with an activated extension, the same inputs as the
// "one-more-step" state, so the pairing states differ in the screen's own inputs alone.
GalleryView screen(const LinkProInputs& in)
{
    auto view = std::make_unique<LinkProView>(
        LinkProView::Actions {[] {}, [] {}, [](const QUrl&) {}}, card(inputs(ProtectionStatus::off)));
    view->setInputs(in);
    return {std::move(view), {}};
}

} // namespace

void registerPairingStates(GalleryRegistry& registry)
{
    const QString pairing = QStringLiteral("pairing");
    // The inputs are, in order, whether the computer is linked, the code, the error and the
    // origin. Empty braces stand for no code or no error. The next four states vary the first
    // three and keep the origin.
    registry.add(pairing, QStringLiteral("getting-code"), kScreenWidth, [] {
        return screen({false, {}, {}, kOrigin});
    });
    registry.add(pairing, QStringLiteral("waiting-with-code"), kScreenWidth, [] {
        return screen({false, kCode, {}, kOrigin});
    });
    registry.add(pairing, QStringLiteral("error-without-code"), kScreenWidth, [] {
        return screen({false, {}, kLinkError, kOrigin});
    });
    registry.add(pairing, QStringLiteral("error-with-code"), kScreenWidth, [] {
        return screen({false, kCode, kLinkError, kOrigin});
    });
    registry.add(pairing, QStringLiteral("linked"), kScreenWidth, [] {
        // An error is passed along with the linked flag on purpose of the combination: it shows
        // how the screen looks when it is linked while an error is still set.
        return screen({true, {}, kLinkError, kOrigin});
    });

    const QString setup = QStringLiteral("setup-card");
    struct State
    {
        const char* name;
        LinkSuccessCardInputs inputs;
    };
    // Changes a copy and returns it, so a variation on the basic inputs can be written as one
    // expression inside the table below.
    const auto with = [](LinkSuccessCardInputs in, auto change) {
        change(in);
        return in;
    };
    using Kind = SystemExtensionState::Kind;
    // The table covers the extension's phases, the protection statuses, the errors and the link
    // conflict. The last entry combines two conditions, a conflict and a pending approval.
    const State states[] = {
        {"installing-extension", inputs(ProtectionStatus::off, Kind::activating)},
        {"awaiting-approval", inputs(ProtectionStatus::off, Kind::awaitingApproval)},
        {"one-more-step", inputs(ProtectionStatus::off)},
        {"stopping", inputs(ProtectionStatus::stopping)},
        {"starting", inputs(ProtectionStatus::connecting)},
        {"on", inputs(ProtectionStatus::on)},
        {"on-closing-in-7s", with(inputs(ProtectionStatus::on), [](auto& in) { in.linkCloseIn = 7; })},
        {"activation-failed",
            inputs(ProtectionStatus::off,
                SystemExtensionState::failed(QStringLiteral("The DNS filter service could not be installed.")))},
        {"vpn-permission-denied",
            with(inputs(ProtectionStatus::off),
                [](auto& in) {
                    // Both fields are set, unlike in "vpn-error" below, which has the same error
                    // text without the refusal. The pair shows what the refusal changes.
                    in.vpnPermissionDenied = true;
                    in.lastError = kVpnError;
                })},
        {"vpn-error", with(inputs(ProtectionStatus::off), [](auto& in) { in.lastError = kVpnError; })},
        {"unavailable-with-error",
            with(inputs(ProtectionStatus::unavailable), [](auto& in) { in.lastError = kVpnError; })},
        {"restart-required", inputs(ProtectionStatus::off, Kind::rebootRequired)},
        {"link-conflict", with(inputs(ProtectionStatus::on), [](auto& in) { in.linkConflict = true; })},
        {"link-conflict-awaiting-approval",
            with(inputs(ProtectionStatus::off, Kind::awaitingApproval), [](auto& in) { in.linkConflict = true; })},
    };
    for (const State& state : states) {
        // The inputs are copied into the factory because the table is local to this function, and
        // a reference into it would dangle once the function returns.
        registry.add(setup, QString::fromUtf8(state.name), kCardWidth, [in = state.inputs] {
            return GalleryView {std::unique_ptr<QWidget>(card(in)), {}};
        });
    }

    // The one card that is shown in the middle of a request, so it cannot use card(), whose action
    // completes at once.
    registry.add(setup, QStringLiteral("turning-on"), kCardWidth, [] {
        auto shot = std::make_shared<OneShot<bool>>();
        // The action returns a task that stays suspended on the shot, which holds the card in its
        // turning-on state for as long as it is rendered.
        auto made = std::make_unique<LinkSuccessCard>(
            LinkSuccessCard::Actions {[shot] { return untilSet(shot); }, [] {}, [] {}});
        // The inputs come first, so that the request starts from a card that is off.
        made->setInputs(inputs(ProtectionStatus::off));
        made->turnOnProtection();
        // Without this the task would wait forever and its frame would never be released. The
        // connection holds a reference to the shot, so the shot still exists when the signal
        // arrives.
        QObject::connect(made.get(), &QObject::destroyed, [shot] { shot->set(true); });
        return GalleryView {std::move(made), {}};
    });
}

} // namespace vantrel::gallery
