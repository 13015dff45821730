#include "platform/user_units/systemctl_user_service_manager.h"
#include "tests/support/file_tree.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(SystemctlActiveState, Table)
{
    const struct
    {
        const char* name;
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

} // namespace
} // namespace vantrel
