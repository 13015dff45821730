// The onboarding window, each page of the welcome carousel and the link wall.
#include "agent/views/linking/link_pro_view.h"
#include "agent/views/linking/link_success_card.h"
#include "agent/views/linking/link_wall_page.h"
#include "agent/views/linking/onboarding_window.h"
#include "agent/views/linking/splash_carousel_view.h"
#include "agent/views/linking/splash_pager.h"
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/popover/managed_enrollment_notice.h"
#include "tools/gallery/gallery_registry.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace vantrel::gallery {

namespace {

constexpr int kWidth = OnboardingWindow::kContentSize.width();

// A coroutine that completes without awaiting anything. It stands in for the card's turn-on
// action, which has to return a task, so turning protection on in the gallery starts no real work.
QCoro::Task<> finished()
{
    // This statement is what makes the function a coroutine. An empty body would be an ordinary
    // function that returns no task.
    co_return;
}

// Alone, at the window's full size; in a window, at the size the window gives it.
SplashCarouselView* carousel(int page, QWidget* managedNotice = nullptr, bool alone = true)
{
    // The link wall is reached differently from the other pages: through the callback given to the
    // view, not through key presses.
    const bool atLinkWall = page == SplashCarouselPaging::kLinkWallPage;
    // The flag is captured by value because the view may call the callback after this function has
    // returned. The result is a raw pointer without a parent, so the caller must take ownership,
    // as page() does with a unique_ptr.
    auto* made = new SplashCarouselView([atLinkWall] { return atLinkWall; }, new LinkWallPage(managedNotice));
    if (alone)
        made->setFixedSize(OnboardingWindow::kContentSize);
    // Pages are turned with the Right key, as a user would turn them: page 2 sends two key
    // presses, while page 0 and the link wall send none.
    for (int turned = 0; turned < page && !atLinkWall; ++turned) {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack.
        QCoreApplication::sendEvent(made, &right);
    }
    return made;
}

GalleryView page(int index)
{
    return {std::unique_ptr<QWidget>(carousel(index)), {}};
}

// The second page held by the mouse, dragged a little over a quarter of the width to the left.
GalleryView midDrag()
{
    // The raw pointer is kept for the callback below. It stays valid because the widget stays in
    // place when its unique_ptr is moved.
    SplashCarouselView* made = carousel(1);
    // Shared, so that copies of the callback see the same flag and the drag is sent once, however
    // often the callback is asked.
    auto dragged = std::make_shared<bool>(false);
    return {std::unique_ptr<QWidget>(made),
        [made, dragged] {
            if (!*dragged) {
                *dragged = true;
                auto* pager = made->findChild<SplashPager*>();
                // The press at x = 300 is followed by moves to 280 and 180, which is 120 to the
                // left, or about 27% of a width of 440. No release follows, so the page stays held
                // between two positions.
                for (const auto& [type, x] : {std::pair {QEvent::MouseButtonPress, 300.0},
                         std::pair {QEvent::MouseMove, 280.0}, std::pair {QEvent::MouseMove, 180.0}}) {
                    const QPointF at(x, 300);
                    QMouseEvent event(type, at, pager->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
                    QCoreApplication::sendEvent(pager, &event);
                }
            }
            // The events above are handled synchronously, so there is nothing further to wait for.
            return true;
        },
        {}, true};
}

// The free area of a 1366 × 768 laptop screen under a 27-point panel, less a 34-point title bar: the room a
// framed window has there (the gallery's windows have no frame).
constexpr QRect kLaptopArea {0, 27, 1366, 768 - 27 - 34};
constexpr QRect kRoomyArea {0, 0, 1920, 1080};

// Builds the pairing screen from the inside out: the notice goes into the card and the card into
// the screen. The actions do nothing. The code is always present, so a link error is shown
// together with it.
QWidget* pairingScreen(const std::optional<QString>& linkError = std::nullopt)
{
    auto* card = new LinkSuccessCard({[] { return finished(); }, [] {}, [] {}});
    card->setConflictNotice(new LinkConflictNotice(linkConflictNoticeModel(std::nullopt, false)));
    auto* screen = new LinkProView({[] {}, [] {}, [](const QUrl&) {}}, card);
    screen->setInputs({false, QStringLiteral("BCDF-GHJK"), linkError, QStringLiteral("https://app.vantrel.ai")});
    return screen;
}

// The page goes to the carousel factory and the link error to the pairing factory, so each has an
// effect only if the window calls that factory.
GalleryView window(
    bool isLinking, QRect area = kRoomyArea, int page = 0, const std::optional<QString>& linkError = std::nullopt)
{
    // The window gets factories for its screens and a function for the free screen area. That
    // function ignores its widget and returns the fixed area, so the result does not depend on the
    // real screen; kLaptopArea comes to 1366 × 707. The captures are copies because the window
    // outlives this call.
    auto made = std::make_unique<OnboardingWindow>(
        OnboardingWindowInputs {EntitlementGate::Destination::onboarding, isLinking, false, false},
        [linkError] { return pairingScreen(linkError); }, [page] { return carousel(page, nullptr, false); }, nullptr,
        [area](const QWidget&) { return area; });
    return {std::move(made), {}};
}

} // namespace

// Each state is handed over as a factory, so a view belongs to the call that makes it and states
// share no widgets.
void registerOnboardingStates(GalleryRegistry& registry)
{
    const QString group = QStringLiteral("onboarding");
    registry.add(group, QStringLiteral("welcome-suite"), kWidth, [] { return page(0); });
    registry.add(group, QStringLiteral("welcome-blackhole"), kWidth, [] { return page(1); });
    registry.add(group, QStringLiteral("welcome-pro-control"), kWidth, [] { return page(2); });
    registry.add(group, QStringLiteral("link-wall"), kWidth, [] { return page(SplashCarouselPaging::kLinkWallPage); });
    registry.add(group, QStringLiteral("link-wall-with-managed-notice"), kWidth, [] {
        // Created inside the factory and without a parent; carousel() passes it on to the link
        // wall page.
        auto* notice = new ManagedEnrollmentNotice(
            ManagedEnrollmentCoordinator::Phase::failed(QStringLiteral("The enrollment token was rejected.")));
        return GalleryView {std::unique_ptr<QWidget>(carousel(SplashCarouselPaging::kLinkWallPage, notice)), {}};
    });
    registry.add(group, QStringLiteral("carousel-mid-drag"), kWidth, midDrag);
    registry.add(group, QStringLiteral("window-with-carousel"), kWidth, [] { return window(false); });
    registry.add(group, QStringLiteral("window-with-pairing"), kWidth, [] { return window(true); });
    // A 1366 × 768 laptop with a panel: each screen fits, every button within reach.
    registry.add(
        group, QStringLiteral("window-with-carousel-at-1366x768"), kWidth, [] { return window(false, kLaptopArea); });
    registry.add(group, QStringLiteral("window-at-link-wall-at-1366x768"), kWidth,
        [] { return window(false, kLaptopArea, SplashCarouselPaging::kLinkWallPage); });
    registry.add(
        group, QStringLiteral("window-with-pairing-at-1366x768"), kWidth, [] { return window(true, kLaptopArea); });
    // The page 0 here only fills the place before the error, since this state is about the pairing
    // screen.
    registry.add(group, QStringLiteral("window-with-pairing-error-at-1366x768"), kWidth,
        [] { return window(true, kLaptopArea, 0, QStringLiteral("The code expired. Try again.")); });
}

} // namespace vantrel::gallery
