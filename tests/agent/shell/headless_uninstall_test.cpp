/*
 * Checks with two tables which pairs of arguments and user id make an uninstall run without the
 * application, and how the outcome of a deactivation is written as text. Every row runs under its
 * own trace, so a failure names the row it came from.
 */
#include "agent/shell/headless_uninstall.h"
#include "agent/shell/system_uninstall_services.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

TEST(HeadlessUninstall, OnlyRootWithTheExactOptionRunsWithoutTheApplication)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        // The user id is an argument of the checked function, so the rows for root and for user
        // 1000 give the same result under whichever account the tests run.
        uid_t user;
        bool headless;
    };
    const Case cases[] = {
        {"root with the option", {"VantrelDesktopAgent", "--uninstall"}, 0, true},
        {"option anywhere", {"VantrelDesktopAgent", "-v", "--uninstall", "x"}, 0, true},
        {"ordinary user with the option gets the application", {"VantrelDesktopAgent", "--uninstall"}, 1000, false},
        {"root without the option", {"VantrelDesktopAgent"}, 0, false},
        {"option with a joined value", {"VantrelDesktopAgent", "--uninstall=yes"}, 0, false},
        {"argument that begins with the option", {"VantrelDesktopAgent", "--uninstaller"}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runsHeadlessUninstall(c.arguments, c.user), c.headless);
    }
}

TEST(DeactivationOutcomeText, NamesTheCaseAndQuotesAFailure)
{
    using Kind = SystemExtensionDeactivator::Outcome::Kind;
    struct Case
    {
        SystemExtensionDeactivator::Outcome outcome;
        const char* text;
    };
    // A failure is the one kind that carries a detail, which follows the kind in parentheses and
    // quotes; the other kinds are written as the bare word.
    const Case cases[] = {
        {{Kind::removed, {}}, "removed"},
        {{Kind::removedAfterReboot, {}}, "removedAfterReboot"},
        {{Kind::timedOut, {}}, "timedOut"},
        {{Kind::failed, QStringLiteral("helperFailed: exit 1")}, "failed(\"helperFailed: exit 1\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(deactivationOutcomeText(c.outcome), QString::fromUtf8(c.text));
    }
}

} // namespace
