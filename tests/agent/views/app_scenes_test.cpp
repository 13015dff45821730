/*
 * Checks how windows declared under a string identifier are created on demand, reused while open
 * and built anew after dismissal. Opening calls the declared factory, while dismissal and the
 * user's close take effect through Qt's deferred deletion. The tests therefore flush
 * DeferredDelete events by hand before they look at the outcome. The dock switch is checked as a
 * callback that may be absent.
 */
#include "agent/views/app_scenes.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(AppScenes, OpensOneWindowPerIdentifierAndMakesItAfreshAfterDismissal)
{
    AppScenes scenes;
    int made = 0;
    scenes.declareWindow(QStringLiteral("w"), [&] {
        ++made;
        return std::make_unique<QWidget>();
    });

    scenes.openWindow(QStringLiteral("w"));
    QWidget* first = scenes.window(QStringLiteral("w"));
    // The second opening finds the first window, so the factory count stays at 1.
    scenes.openWindow(QStringLiteral("w"));
    EXPECT_EQ(made, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());

    scenes.dismissWindow(QStringLiteral("w"));
    // No event loop runs here, so without this flush the dismissed widget would still await
    // deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scenes.window(QStringLiteral("w")), nullptr);

    scenes.openWindow(QStringLiteral("w"));
    EXPECT_EQ(made, 2);
    scenes.dismissWindow(QStringLiteral("w"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(AppScenes, UndeclaredWindowsAndAMissingPresenceSwitchAreIgnored)
{
    AppScenes scenes;
    scenes.openWindow(QStringLiteral("none"));
    scenes.dismissWindow(QStringLiteral("none"));
    // No presence callback is set yet, so this call has no effect and is not replayed later: the
    // list below starts with the next call.
    scenes.setDockVisible(true);
    EXPECT_EQ(scenes.window(QStringLiteral("none")), nullptr);

    QList<bool> applied;
    scenes.setDockPresence([&](bool visible) { applied.append(visible); });
    scenes.setDockVisible(true);
    scenes.setDockVisible(false);
    EXPECT_EQ(applied, (QList<bool> {true, false}));
}

// The user's close is told once the window is gone; a dismissal by the agent is not the user's.
TEST(AppScenes, TellsWhenTheUserClosedAWindowButNotWhenItWasDismissed)
{
    AppScenes scenes;
    const QString id = QStringLiteral("w");
    scenes.declareWindow(id, [] { return std::make_unique<QWidget>(); });
    int closedByUser = 0;
    scenes.setClosedByUser(id, [&] { ++closedByUser; });

    scenes.openWindow(id);
    scenes.dismissWindow(id);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closedByUser, 0);

    scenes.openWindow(id);
    scenes.window(id)->close();
    // Closing alone reports nothing; the callback waits until the widget is deleted.
    EXPECT_EQ(closedByUser, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closedByUser, 1);

    // An earlier user close must not make this dismissal count as one, so the total stays at 1.
    scenes.openWindow(id);
    scenes.dismissWindow(id);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closedByUser, 1);
}

} // namespace
} // namespace vantrel
