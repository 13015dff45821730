#pragma once

#include <QProcessEnvironment>
#include <QStringList>

namespace vantrel {

// True in a test host: the environment holds "XCTestConfigurationFilePath", "XCTestBundlePath" or
// "VANTREL_TEST_HOST". Computed once, on first use.
bool isTestEnvironment();
bool isTestEnvironment(const QProcessEnvironment& environment);

// True when the program runs as the uninstaller ("--uninstall" among its arguments). Computed once, on
// first use, which must come after the application object exists.
bool isUninstallMode();
bool isUninstallMode(const QStringList& arguments);

// Whether this process started the crash and error report client. Set once by whoever starts it and
// never cleared; captures are skipped while it is false.
bool crashReportingStarted();
void markCrashReportingStarted();

} // namespace vantrel
