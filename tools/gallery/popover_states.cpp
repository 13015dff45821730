// The tray glyph, the popover's content choices and the two menus.
#include "agent/session/platform_texts.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_menu.h"
#include "agent/views/popover/content_view.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/popover/managed_enrollment_notice.h"
#include "agent/views/popover/managed_setup_progress.h"
#include "agent/views/popover/menu_bar_glyph.h"
#include "agent/views/popover/popover_more_menu.h"
#include "agent/views/popover/popover_placement.h"
#include "agent/views/popover/protection_card.h"
#include "agent/views/popover/protection_card_model.h"
#include "agent/views/popover/request_access_view.h"
#include "agent/views/popover/requests_section.h"
#include "agent/views/popover/uninstall_relaunch.h"
#include "agent/views/popover/vendor_logo.h"
#include "agent/views/view_environment.h"
#include "core/kit/clock.h"
#include "tools/gallery/gallery_registry.h"

#include <QPainter>

namespace vantrel::gallery {

namespace {

using namespace Qt::StringLiterals;

// The glyph on a panel of one tone, beside the text the tray item carries in the panel's text colour, at both
// sizes panels use.
class TrayStrip final : public QWidget
{
public:
    // The count goes to both the glyph and the text. The linked flag and the status show in the
    // text alone.
    struct Row
    {
        bool linked;
        ProtectionStatus status;
        int unseen;
    };

    // The rows are taken by value and moved in, so the strip keeps its own list.
    TrayStrip(QColor panel, QColor tint, std::vector<Row> rows)
        : m_panel(panel)
        , m_tint(tint)
        , m_rows(std::move(rows))
    { }

    // The height follows from the rows: seven rows of 40 give 280.
    QSize sizeHint() const override { return {400, int(m_rows.size()) * kRowHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_panel);
        painter.setFont(systemFont(12));
        painter.setPen(m_tint);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const Row& row = m_rows[i];
            const int top = int(i) * kRowHeight;
            // Both sizes are centred on the row's middle at 20: 11 + 18 / 2 and 2 + 36 / 2. The
            // small glyph spans x from 8 to 26 and the large one from 34 to 70, which leaves a gap
            // of 10 before the text at 80.
            paintMenuBarGlyph(painter, QRectF(8, top + 11, 18, 18), row.unseen);
            paintMenuBarGlyph(painter, QRectF(34, top + 2, 36, 36), row.unseen);
            // The text's width leaves a margin of 4 at the right. Long labels wrap within the row,
            // whose height is fixed, so a label has to fit in 40.
            painter.drawText(QRect(80, top, width() - 84, kRowHeight), Qt::AlignVCenter | Qt::TextWordWrap,
                menuBarAccessibilityLabel(row.linked, row.status, row.unseen));
        }
    }

private:
    static constexpr int kRowHeight = 40;
    QColor m_panel;
    QColor m_tint;
    std::vector<Row> m_rows;
};

// A panel along the top of a screen with the tray glyph at its trailing end and the tray's menu open at it,
// where the menu puts itself when the tray tells the icon's place.
class TrayMenuScene final : public QWidget
{
public:
    // The menu is a child of the scene, which owns and deletes it.
    explicit TrayMenuScene(QColor panel)
        : m_panel(panel)
        , m_menu(new BrandMenu(this))
    {
        // The item has to be there before the size is read and the first action is picked: an
        // empty menu has no first action.
        addUninstallItem(*m_menu);
        // A QMenu is a popup window of its own by default. As a plain widget it becomes part of
        // the scene and is painted with it.
        m_menu->setWindowFlags(Qt::Widget);
        m_menu->setFixedSize(m_menu->sizeHint());
        m_menu->setActiveAction(m_menu->actions().constFirst());
        // The area handed over starts below the panel, so the menu is placed under it. Only the
        // top left corner is used, because the size was fixed above.
        m_menu->move(popoverGeometry(m_menu->size(), icon(), {}, QRect(0, kPanelHeight, kWidth, 200)).topLeft());
    }

    // Depends on the constructor having placed the menu. QRect::bottom() is the last row inside
    // the rectangle: a menu from y = 30 to 69 gives a height of 81, which leaves 11 rows free
    // below it.
    QSize sizeHint() const override { return {kWidth, m_menu->geometry().bottom() + 12}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), kPanelHeight), m_panel);
        // Three off each side of the 24-point icon leaves a glyph of 18, the smaller of the
        // strip's two sizes.
        paintMenuBarGlyph(painter, QRectF(icon()).adjusted(3, 3, -3, -3), 0);
    }

private:
    static constexpr int kWidth = 400;
    static constexpr int kPanelHeight = 28;
    // Lies at x = 340 and is centred in the panel: 2 + 24 / 2 is half of 28. The constructor and
    // the painting both use it, so the menu and the glyph stay aligned.
    static QRect icon() { return {kWidth - 60, 2, 24, 24}; }

    QColor m_panel;
    BrandMenu* m_menu;
};

// The counts run from none through one and two digits to four, so that the growth of the badge and
// the label can be seen. Both panels draw the same rows, each strip from its own copy.
const std::vector<TrayStrip::Row> kTrayRows = {
    {false, ProtectionStatus::off, 0},
    {false, ProtectionStatus::off, 3},
    {true, ProtectionStatus::on, 0},
    {true, ProtectionStatus::connecting, 0},
    {true, ProtectionStatus::off, 1},
    {true, ProtectionStatus::on, 12},
    {true, ProtectionStatus::on, 1200},
};

// Derives the domain from the id, so "chatter" gets "chatter.example". The hosts in the sample
// requests follow the same pattern, which is how they match a vendor in the catalog.
AiVendor vendor(const char* id, const char* name)
{
    AiVendor v;
    v.id = QString::fromUtf8(id);
    v.name = QString::fromUtf8(name);
    // Needs the id set above, and the host list below needs this in turn.
    v.mainDomain = v.id + u".example"_s;
    v.hosts = {v.mainDomain};
    return v;
}

const QList<AiVendor>& catalog()
{
    // Built on the first call and shared after that, so all popover states show the same four
    // vendors.
    static const QList<AiVendor> vendors
        = {vendor("chatter", "Chatter"), vendor("muse", "Muse"), vendor("quill", "Quill"), vendor("atlas", "Atlas")};
    return vendors;
}

// The age is given in seconds.
DeviceAccessRequest request(const char* id, const char* host, const char* status, qint64 requestedAgo)
{
    DeviceAccessRequest r;
    r.id = QString::fromUtf8(id);
    r.hostname = QString::fromUtf8(host);
    r.duration = u"1h"_s;
    r.status = QString::fromUtf8(status);
    // Counted back from the view environment's clock, not read from the system's, so that the age
    // fits the time the views go by: 600 is ten minutes ago and 86400 a day ago.
    r.requestedAt = ViewEnvironment::current().clock().now().addSecs(-requestedAgo).toString(Qt::ISODate);
    return r;
}

// The base for the card's inputs in the popover. With four vendors in the catalog, three are
// blocked and one is not.
ProtectionCardInputs protectionOn()
{
    ProtectionCardInputs inputs;
    inputs.catalogLoadState = CatalogLoadState::ready;
    inputs.vendorCount = catalog().size();
    inputs.blockedVendorCount = catalog().size() - 1;
    inputs.status = ProtectionStatus::on;
    inputs.extensionState = SystemExtensionState::Kind::activated;
    return inputs;
}

// The highest the card gets: turned off by a refused VPN, with its banner and its button.
ProtectionCardInputs protectionRefused()
{
    // Starts from the card that is on, so the catalog and its counts stay the same and just the
    // status and the refusal differ.
    ProtectionCardInputs inputs = protectionOn();
    inputs.status = ProtectionStatus::off;
    inputs.vpnPermissionDenied = true;
    return inputs;
}

// The popover's views drawn from fixed models, as a linked computer sees them with the protection card in
// `card`'s state.
PopoverChildren galleryChildren(ManagedEnrollmentCoordinator::Phase phase, ProtectionCardInputs card = protectionOn(),
    std::optional<QString> conflictError = std::nullopt)
{
    // These are factories, in the order of the members of PopoverChildren, so a change of order
    // there must be followed here. Their captures are copies, because they are called after this
    // function has returned.
    return {
        [conflictError] { return std::make_unique<LinkConflictNotice>(linkConflictNoticeModel(conflictError, false)); },
        [card] { return std::make_unique<ProtectionCard>(protectionCardModel(card)); },
        [] {
            // One request of each outcome, with ages of 40 seconds, ten minutes and a day, so the
            // list has something pending and something decided.
            RequestsSectionInputs inputs;
            inputs.ready = true;
            inputs.vendors = catalog();
            inputs.requests = {request("r1", "chatter.example", "pending", 40),
                request("r2", "muse.example", "approved", 600), request("r3", "quill.example", "denied", 86400)};
            return std::make_unique<RequestsSection>(
                requestsSectionModel(inputs), RequestsSectionActions {}, nullptr, monogramLogos());
        },
        [](std::function<void()>) {
            // The callback the popover passes in is ignored, since no one acts on the form in the
            // gallery.
            return std::make_unique<RequestAccessView>(
                RequestFormCatalog {catalog(), CatalogLoadState::ready}, RequestFormState {}, nullptr, monogramLogos());
        },
        [phase] { return std::make_unique<ManagedSetupProgress>(phase); },
        [phase] { return std::make_unique<ManagedEnrollmentNotice>(phase); },
    };
}

GalleryView content(PopoverInputs inputs, bool showRequest = false,
    ManagedEnrollmentCoordinator::Phase phase = ManagedEnrollmentCoordinator::Phase::idle(),
    PopoverChildren children = {})
{
    // A missing protection card factory means that no children were given. Children that were
    // given are used as they are, and the phase is then ignored.
    if (!children.protectionCard)
        children = galleryChildren(phase);
    auto view = std::make_unique<ContentView>(std::move(children), std::move(inputs));
    // Done once the view exists and has its inputs, since the form is opened on top of them.
    if (showRequest)
        view->showRequestForm();
    // Taken before the move below, which empties `view`. The widget itself stays where it is, so
    // the pointer remains valid in the callback.
    const QWidget* shown = view.get();
    // The view is ready when no logo in it is still loading. The logos are looked up at each call,
    // so ones added later count too. A view without logos is ready at once, because none_of is
    // true for an empty range.
    return {std::move(view), [shown] {
                const auto logos = shown->findChildren<VendorLogo*>();
                return std::none_of(
                    logos.cbegin(), logos.cend(), [](const VendorLogo* logo) { return logo->isLoading(); });
            }};
}

// The linked overview with the state of `from`, changed to `to` once it is on screen and shot half way.
GalleryView overviewChanging(PopoverInputs from, PopoverInputs to)
{
    // Building through content() keeps its readiness check, so the logos are covered here as well.
    GalleryView view = content(std::move(from));
    // The cast holds because content() puts nothing but a ContentView into the widget.
    auto* shown = static_cast<ContentView*>(view.widget.get());
    // The change has to come before the clock moves: the 125 milliseconds must pass while the
    // transition is running. The clock is virtual, so the shot is taken at the same point in each
    // run.
    view.play = [shown, to](VirtualClock& clock) {
        shown->setInputs(to);
        clock.advance(std::chrono::milliseconds(125));
    };
    return view;
}

// A menu drawn in place, the way it pops up; `hovered` with its item under the pointer, `composited` on a
// desktop with a compositing manager.
GalleryView menu(bool hovered, bool composited = true)
{
    // Set before the menu is made, as the environment is shared between views. Each call sets it
    // again, so the setting left by one menu state does not carry over to the next.
    ViewEnvironment::current().setWindowsComposite(composited);
    auto widget = std::make_unique<BrandMenu>();
    addUninstallItem(*widget);
    widget->setWindowFlags(Qt::Widget);
    // As wide as it pops up: its items are laid out for that width.
    widget->setFixedSize(widget->sizeHint());
    // Relies on the item added above, because constFirst() needs a list that is not empty.
    if (hovered)
        widget->setActiveAction(widget->actions().constFirst());
    return {std::move(widget), {}};
}

} // namespace

// Width 400 is the popover's and is used for the tray scenes as well. The menus group uses smaller
// widths of its own.
void registerPopoverStates(GalleryRegistry& registry)
{
    const QString tray = u"tray"_s;
    registry.add(tray, u"glyph-light-panel"_s, 400, [] {
        // A light panel with near-black text; the next state swaps the tones and keeps the rows.
        return GalleryView {
            std::make_unique<TrayStrip>(QColor(0xf2, 0xf2, 0xf2), QColor(0x1d, 0x1d, 0x1f), kTrayRows), {}};
    });
    registry.add(tray, u"glyph-dark-panel"_s, 400, [] {
        return GalleryView {
            std::make_unique<TrayStrip>(QColor(0x1f, 0x1f, 0x22), QColor(0xf5, 0xf5, 0xf7), kTrayRows), {}};
    });
    registry.add(tray, u"menu-at-icon-light-panel"_s, 400, [] {
        return GalleryView {std::make_unique<TrayMenuScene>(QColor(0xf2, 0xf2, 0xf2)), {}};
    });
    registry.add(tray, u"menu-at-icon-dark-panel"_s, 400, [] {
        return GalleryView {std::make_unique<TrayMenuScene>(QColor(0x1f, 0x1f, 0x22)), {}};
    });

    const QString popover = u"popover"_s;
    // Looked up once here and copied into the factories that show it.
    const QString message = platformText(PlatformText::serviceUnreachable);
    // In these inputs the first flag is set for a linked computer, the second for a running
    // managed set-up and the third for a link conflict; the last value is the message. With all
    // three flags off, the popover shows the finish-setup states.
    registry.add(popover, u"overview"_s, 400, [] { return content({true, false, false, std::nullopt}); });
    registry.add(popover, u"overview-conflict-and-message"_s, 400, [message] {
        return content({true, false, true, message});
    });
    // Everything above the request list at its highest: the list still shows its header and tabs.
    registry.add(popover, u"overview-crowded"_s, 400, [message] {
        const QString refused = u"An administrator must approve switching accounts."_s;
        // The children are ready-made here, so the phase passed to content() just fills its place.
        // The notice's error and the refused card both come in through galleryChildren().
        return content({true, false, true, message}, false, ManagedEnrollmentCoordinator::Phase::idle(),
            galleryChildren(ManagedEnrollmentCoordinator::Phase::idle(), protectionRefused(), refused));
    });
    registry.add(popover, u"overview-conflict-entering"_s, 400, [] {
        // The two inputs differ in the conflict flag alone, so nothing but the notice moves.
        return overviewChanging({true, false, false, std::nullopt}, {true, false, true, std::nullopt});
    });
    registry.add(popover, u"overview-message-leaving"_s, 400, [message] {
        // The reverse kind of change: the message is there at first and is gone in the second
        // inputs.
        return overviewChanging({true, false, false, message}, {true, false, false, std::nullopt});
    });
    registry.add(popover, u"request-form"_s, 400, [] { return content({true, false, false, std::nullopt}, true); });
    registry.add(popover, u"managed-setup"_s, 400, [] {
        // The phase matters here because no children are passed, so content() builds the progress
        // view from it.
        return content({false, true, false, std::nullopt}, false, ManagedEnrollmentCoordinator::Phase::enrolling());
    });
    registry.add(popover, u"finish-setup"_s, 400, [] { return content({false, false, false, std::nullopt}); });
    registry.add(popover, u"finish-setup-message"_s, 400, [] {
        return content({false, false, false, platformText(PlatformText::unlinked)});
    });
    registry.add(popover, u"finish-setup-failed"_s, 400, [] {
        return content({false, false, false, std::nullopt}, false,
            ManagedEnrollmentCoordinator::Phase::failed(u"The enrollment token was rejected by Vantrel."_s));
    });

    const QString menus = u"menus"_s;
    registry.add(menus, u"more-button"_s, 28, [] { return GalleryView {std::make_unique<PopoverMoreMenu>(), {}}; });
    registry.add(menus, u"uninstall-menu"_s, 200, [] { return menu(false); });
    registry.add(menus, u"uninstall-menu-hovered"_s, 200, [] { return menu(true); });
    // Hovered as well, so that it differs from the state before it in the compositor alone.
    registry.add(menus, u"uninstall-menu-without-compositor"_s, 200, [] { return menu(true, false); });
}

} // namespace vantrel::gallery
