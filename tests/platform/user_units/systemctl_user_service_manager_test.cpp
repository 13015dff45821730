/*
 * Checks how the manager turns systemctl's output and exit status into its own results, by running
 * a shell script in systemctl's place. Each table row gets a fresh folder and script, so no row
 * sees another's files. The first test scripts the reply to a state query; the second has the
 * script log its arguments, so the calls and their order are compared as well as the result.
 */
#include "platform/user_units/systemctl_user_service_manager.h"
#include "tests/support/file_tree.h"
#include "tests/support/qt_printers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(SystemctlActiveState, Table)
{
    const struct
    {
        const char* name;
        // The first row's script compares the joined arguments, so any other command line prints
        // nothing and ends with status 1.
        QByteArray body;
        std::optional<QString> expected;
    } cases[] = {
        {"the state the manager gives",
            "[ \"$*\" = \"--user show --property=ActiveState --value -- a.service\" ] "
            "&& echo active\n",
            QStringLiteral("active")},
        // The manager signals every process of a stopping unit, the query among them when it started in time.
        {"a query that gets the stop's signal", "kill -TERM $$\necho deactivating\n", QStringLiteral("deactivating")},
        {"a manager that cannot be reached", "echo 'Failed to connect to bus' >&2\nexit 1\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A stand-in for systemctl that plays the service manager.
        test::FileTree files;
        const SystemctlUserServiceManager manager(files.addScript(QStringLiteral("systemctl"), c.body));
        EXPECT_EQ(manager.activeState(QStringLiteral("a.service")), c.expected);
    }
}

// The session's variables that are set go to the manager first; the start's own status decides.
TEST(SystemctlStartWithEnvironment, Table)
{
    const struct
    {
        const char* name;
        QByteArray status;
        bool started;
        QStringList calls;
    } cases[] = {
        {"the unit starts", "exit 0", true,
            {"--user --quiet import-environment -- VANTREL_TEST_DISPLAY",
                "--user --quiet start -- ai.vantrel.desktop-agent.service"}},
        {"the manager cannot be reached", "exit 1", false,
            {"--user --quiet import-environment -- VANTREL_TEST_DISPLAY"}},
    };
    qputenv("VANTREL_TEST_DISPLAY", ":1");
    // Its name is passed below all the same, and the expected import call must not contain it.
    qunsetenv("VANTREL_TEST_UNSET");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FileTree files;
        const QString calls = files.root() + QStringLiteral("/calls");
        // The arguments are logged before the row's status applies, so a failing call is recorded
        // too.
        SystemctlUserServiceManager manager(files.addScript(
            QStringLiteral("systemctl"), "echo \"$*\" >> '" + calls.toUtf8() + "'\n" + c.status + "\n"));
        EXPECT_EQ(manager.startWithEnvironment(QStringLiteral("ai.vantrel.desktop-agent.service"),
                      {QStringLiteral("VANTREL_TEST_DISPLAY"), QStringLiteral("VANTREL_TEST_UNSET")}),
            c.started);
        QFile file(calls);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Skipping empty parts drops the piece after the last newline, so two logged calls give
        // two entries.
        EXPECT_EQ(QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts), c.calls);
    }
    qunsetenv("VANTREL_TEST_DISPLAY");
}

} // namespace
} // namespace vantrel
