/*
 * Checks that the desktop's colour scheme and motion setting reach the shared ViewEnvironment and,
 * through it, views that are already on screen. One test covers the plain mapping from scheme and
 * palette to Appearance, one drives fake settings and reads the environment back, and the last
 * compares rendered pictures. The environment outlives the tests, so the fixture sets it to known
 * values before a test and puts it back afterwards. A picture is taken only after the logos have
 * loaded and pending events have run.
 */
#include "agent/views/desktop_appearance.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_menu.h"
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/popover/protection_card.h"
#include "agent/views/popover/request_access_view.h"
#include "agent/views/popover/requests_section.h"
#include "agent/views/popover/uninstall_relaunch.h"
#include "agent/views/popover/vendor_logo.h"
#include "agent/views/popover/vendor_logo_cache.h"
#include "core/kit/clock.h"
#include "platform/desktop_settings/fake_desktop_settings.h"
#include "tests/support/run_task.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using ColorScheme = DesktopPreferences::ColorScheme;

// Changes the Window role alone; the other roles stay those of the default palette, so the two
// palettes of the test differ in nothing but the window colour.
QPalette paletteWithWindow(const QColor& window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

TEST(AppearanceFor, TheDesktopsSchemeWinsAndThePaletteDecidesWithoutOne)
{
    const QPalette light = paletteWithWindow(QColor(0xef, 0xef, 0xef));
    const QPalette dark = paletteWithWindow(QColor(0x2a, 0x2a, 0x2e));
    // The first two checks pair a scheme with the opposite palette, so an answer taken from the
    // palette would fail them: dark over a light window must still be dark.
    EXPECT_EQ(appearanceFor(ColorScheme::dark, light), Appearance::dark);
    EXPECT_EQ(appearanceFor(ColorScheme::light, dark), Appearance::light);
    EXPECT_EQ(appearanceFor(ColorScheme::noPreference, dark), Appearance::dark);
    EXPECT_EQ(appearanceFor(ColorScheme::noPreference, light), Appearance::light);
}

// A logo in one colour for the light appearance and another for the dark one.
QCoro::Task<std::optional<QByteArray>> twoToneLogo(QUrl)
{
    // The address is ignored, so all vendors get the same logo and nothing is fetched. The plain
    // fill #203040 applies until the dark media query matches and #e0d0c0 takes over; a logo kept
    // from the light appearance would thus stand out in a dark picture.
    co_return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><style>rect{fill:#203040})"
                         R"(@media (prefers-color-scheme: dark){rect{fill:#e0d0c0}}</style>)"
                         R"(<rect width="10" height="10"/></svg>)");
}

// Derives the name, the domain and the logo address from the id, so two vendors differ exactly
// where their ids do.
AiVendor vendor(const char* id)
{
    AiVendor v;
    v.id = QString::fromLatin1(id);
    v.name = v.id;
    v.mainDomain = v.id + QStringLiteral(".example");
    v.hosts = {v.mainDomain};
    v.logoUrl = QStringLiteral("https://logos.example/%1.svg").arg(v.id);
    return v;
}

class DesktopAppearanceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerBrandFonts(); }

    void SetUp() override
    {
        // With animations running, a picture could catch a view halfway through a change, and
        // comparing two pictures would depend on timing.
        ViewEnvironment::current().setInstantAnimations(true);
        ViewEnvironment::current().setAppearance(Appearance::light);
    }

    void TearDown() override
    {
        ViewEnvironment::current().setInstantAnimations(false);
        ViewEnvironment::current().setAppearance(Appearance::light);
        // A DesktopAppearance writes the motion setting into the shared environment as well, so it
        // has to be put back for tests that run later in the same process.
        ViewEnvironment::current().setReduceMotion(false);
    }

    // Every view whose colours a change of appearance must reach, as the popover holds them.
    std::unique_ptr<QWidget> views()
    {
        // The column becomes the parent of the views added to its layout, so freeing the returned
        // pointer frees them too. The logo cache is only lent to them: it is a member of the
        // fixture and so outlives a column held in a test body.
        auto column = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(column.get());
        ProtectionCardInputs card;
        card.catalogLoadState = CatalogLoadState::ready;
        card.vendorCount = card.blockedVendorCount = 2;
        card.status = ProtectionStatus::off;
        card.vpnPermissionDenied = true;
        layout->addWidget(new ProtectionCard(protectionCardModel(card)));
        layout->addWidget(new LinkConflictNotice(linkConflictNoticeModel(QStringLiteral("Refused."), false)));
        RequestsSectionInputs list;
        list.ready = true;
        list.vendors = {vendor("chatter"), vendor("muse")};
        DeviceAccessRequest request;
        request.id = QStringLiteral("r1");
        // The same host that vendor("chatter") derives from its id, so the request belongs to a
        // vendor in the list.
        request.hostname = QStringLiteral("chatter.example");
        request.duration = QStringLiteral("1h");
        request.status = QStringLiteral("pending");
        list.requests = {request};
        auto* section = new RequestsSection(requestsSectionModel(list), {}, nullptr, &m_logos);
        section->setFixedHeight(260);
        layout->addWidget(section);
        RequestFormState form;
        form.selected = vendor("muse");
        form.query = QStringLiteral("m");
        auto* view = new RequestAccessView(
            RequestFormCatalog {list.vendors, CatalogLoadState::ready}, form, nullptr, &m_logos);
        view->setFixedHeight(600);
        layout->addWidget(view);
        auto* menu = new BrandMenu;
        addUninstallItem(*menu);
        // Makes the menu an ordinary child widget, so it is laid out and drawn inside the column
        // instead of opening as a window of its own.
        menu->setWindowFlags(Qt::Widget);
        layout->addWidget(menu);
        column->resize(360, column->sizeHint().height());
        column->show();
        return column;
    }

    // Also true when there is no logo below root, since none_of holds for an empty range.
    static bool logosSettled(const QWidget& root)
    {
        const auto logos = root.findChildren<VendorLogo*>();
        return std::none_of(logos.cbegin(), logos.cend(), [](const VendorLogo* logo) { return logo->isLoading(); });
    }

    // The order matters: logos arrive through the event loop and are awaited first, then the focus
    // is dropped and its events are run, and only then is the widget drawn. If the wait times out,
    // the failure is recorded and the picture is still taken.
    QImage settledShot(QWidget& root)
    {
        EXPECT_TRUE(test::spinUntil([&] { return logosSettled(root); }));
        // The search field of the form made last has the focus and its blinking cursor; no shot shows it.
        if (QWidget* focused = root.focusWidget())
            focused->clearFocus();
        test::drainEvents();
        return root.grab().toImage();
    }

    VendorLogoCache m_logos {QString(), twoToneLogo};
};

TEST_F(DesktopAppearanceTest, FollowsTheDesktopsSchemeAndMotionSettingWhileItRuns)
{
    FakeDesktopSettings settings;
    ViewEnvironment& environment = ViewEnvironment::current();
    DesktopAppearance appearance(settings, environment);

    settings.setPreferences({ColorScheme::dark, false});
    EXPECT_EQ(environment.appearance(), Appearance::dark);
    EXPECT_FALSE(environment.reduceMotion());
    // This step changes scheme and motion at once, so a handler that passed on just one of the two
    // would be noticed.
    settings.setPreferences({ColorScheme::light, true});
    EXPECT_EQ(environment.appearance(), Appearance::light);
    EXPECT_TRUE(environment.reduceMotion());
    settings.setPreferences({ColorScheme::noPreference, false});
    // Without a preference the answer depends on the palette of the platform the test runs on, so
    // the expected value is worked out here and not written down.
    EXPECT_EQ(environment.appearance(), appearanceFor(ColorScheme::noPreference, QGuiApplication::palette()));
    EXPECT_FALSE(environment.reduceMotion());
}

TEST_F(DesktopAppearanceTest, ViewsOnScreenRedrawInTheNewAppearanceAsIfMadeInIt)
{
    FakeDesktopSettings settings;
    // Set before the DesktopAppearance exists, so the first picture starts from an explicit light
    // scheme.
    settings.setPreferences({ColorScheme::light, false});
    DesktopAppearance appearance(settings, ViewEnvironment::current());
    auto switched = views();
    const QImage before = settledShot(*switched);

    settings.setPreferences({ColorScheme::dark, false});
    const QImage after = settledShot(*switched);
    // Built while the environment is already dark, this column has had no light colours to leave
    // behind, which makes it the reference for the switched one.
    auto madeDark = views();
    const QImage expected = settledShot(*madeDark);

    // Without this check, views that ignored the appearance altogether would pass, because both
    // columns would look light and compare equal.
    EXPECT_NE(after, before);
    // The logos came again for the dark appearance too: nothing of the light one is left anywhere.
    EXPECT_EQ(after, expected);
}

} // namespace
} // namespace vantrel
