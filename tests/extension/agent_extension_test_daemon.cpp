// The daemon's local service in its own process, for the agent's tests:
// agent_extension_test_daemon <socket> <agent program> [--not-admin] [--any-owner]
// The device API origin and the runtime folder come from the environment; the session lives in memory.
// Prints "ready" once listening and "pull" for each policy pull it is asked for.
#include "core/device_session_store.h"
#include "core/kit/paths.h"
#include "core/lock_folder.h"
#include "core/shared_suite.h"
#include "extension/agent_extension_service.h"
#include "platform/authorization/fake_admin_authority.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/print_line.h"

#include <QCoreApplication>

using namespace vantrel;
using test::printLine;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    DeviceSessionStore::replaceSessionStorage(std::make_shared<test::MemorySessionStorage>());
    setSharedSuiteFolder(paths::daemonRuntimeDir() + QStringLiteral("/suite"));
    setLockFolder(paths::daemonLockDir());

    const auto authority = std::make_shared<FakeAdminAuthority>(!args.contains(QStringLiteral("--not-admin")));
    AgentExtensionService service(AgentExtensionContext {[] { printLine(QStringLiteral("pull")); }, authority,
                                      std::make_shared<ProtectionGuard>(authority), &Clock::system()},
        IpcPeerRequirement {args.at(2), std::nullopt, !args.contains(QStringLiteral("--any-owner"))}, args.at(1));
    if (!service.startListening())
        return 1;
    printLine(QStringLiteral("ready"));
    return app.exec();
}
