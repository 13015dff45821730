#include "platform/user_units/systemctl_user_service_manager.h"
#include "tests/support/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A stand-in for systemctl that runs the given shell lines, so that a case can play the service manager.
QString fakeSystemctl(const QTemporaryDir& dir, const QByteArray& body)
{
    const QString path = dir.filePath(QStringLiteral("systemctl"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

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
        QTemporaryDir dir;
        const SystemctlUserServiceManager manager(fakeSystemctl(dir, c.body));
        EXPECT_EQ(manager.activeState(QStringLiteral("a.service")), c.expected);
    }
}

} // namespace
} // namespace vantrel
