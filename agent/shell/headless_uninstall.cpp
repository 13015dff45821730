#include "agent/shell/headless_uninstall.h"

#include "agent/session/process_flags.h"
#include "agent/shell/system_uninstall_services.h"
#include "agent/shell/uninstaller.h"

#include <QCoreApplication>

namespace vantrel {

bool runsHeadlessUninstall(const QStringList& arguments, uid_t realUser)
{
    return realUser == 0 && isUninstallMode(arguments);
}

int runHeadlessUninstall(int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SystemUninstallServices services;
    // The uninstaller ends the event loop with its status once it is done.
    runUninstall(true, &services);
    return app.exec();
}

} // namespace vantrel
