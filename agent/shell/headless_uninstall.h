#pragma once

#include <QStringList>

#include <sys/types.h>

namespace vantrel {

// Root with "--uninstall" runs the uninstaller without a display or an application; an ordinary user with
// the option gets the application, whose delegate starts the uninstaller.
bool runsHeadlessUninstall(const QStringList& arguments, uid_t realUser);

// Runs the uninstaller on a core event loop and answers its exit status.
int runHeadlessUninstall(int& argc, char** argv);

} // namespace vantrel
