#include "agent/shell/headless_uninstall.h"

#include "agent/session/process_flags.h"
#include "agent/shell/system_uninstall_services.h"
#include "agent/shell/uninstaller.h"

#include <QCoreApplication>

#include <cstdio>

namespace vantrel {

bool runsHeadlessUninstall(const QStringList& arguments, uid_t realUser)
{
    return realUser == 0 && isUninstallMode(arguments);
}

int runHeadlessUninstall(int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SystemUninstallServices services;
    // The uninstaller ends the event loop with its status once it is done; whoever ran it reads why it stopped.
    runUninstall(true, &services, [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    return app.exec();
}

} // namespace vantrel
