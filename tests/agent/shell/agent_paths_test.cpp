/*
 * Checks the table of agent paths from two sides: that each entry resolves under the right root of
 * a temporary home, and that the cleanup script lists the same user paths in the same order.
 */
#include "agent/shell/agent_paths.h"
#include "tests/agent/shell/shell_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vantrel;
using test::ShellHome;

namespace {

const QString kCleanupScript = QStringLiteral(VANTREL_SOURCE_DIR "/packaging/cleanup/vantrel-cleanup.sh");

TEST(AgentPaths, CurrentUserLocationsFollowTheDefaultLayout)
{
    ShellHome home;
    for (const auto& path : agentPaths()) {
        SCOPED_TRACE(path.defaultLocation);
        // User paths are joined to the home with a slash; machine paths are appended to the
        // machine root as they stand.
        const QString expected = path.scope == AgentPath::Scope::user
            ? home.home() + u'/' + QLatin1String(path.defaultLocation)
            : home.machineRoot() + QLatin1String(path.defaultLocation);
        EXPECT_EQ(agentPathLocation(path.id), expected);
        // Compares addresses: the lookup must return the table's own entry, not an equal copy.
        EXPECT_EQ(&agentPath(path.id), &path);
    }
}

// The script's lists, between its BEGIN and END lines: one path a line.
QStringList scriptList(const QString& script, const QString& variable)
{
    // Expects the opening quote to end its line and reads up to the next quote. A missing variable
    // gives an empty list.
    const QRegularExpression block(variable + QStringLiteral("=\"\n([^\"]*)\""));
    const auto match = block.match(script);
    return match.hasMatch() ? match.captured(1).split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

// The machine's paths are the package's, which the package manager removes.
TEST(AgentPaths, CleanupScriptRemovesExactlyTheUsersPathsOfTheTable)
{
    const QString script = QString::fromUtf8(ShellHome::read(kCleanupScript));
    ASSERT_FALSE(script.isEmpty());
    QStringList user;
    for (const auto& path : agentPaths()) {
        if (path.scope == AgentPath::Scope::user)
            user.append(QLatin1String(path.defaultLocation));
    }
    EXPECT_EQ(scriptList(script, QStringLiteral("USER_PATHS")), user);
    EXPECT_FALSE(script.contains(QStringLiteral("MACHINE_PATHS")));
}

} // namespace
