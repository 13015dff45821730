/*
 * Answers questions about the whole process: two answers are computed once and cached, the third
 * is an atomic flag that may be read and set from different threads. The overloads with a
 * parameter hold the rule itself and cache nothing.
 */
#include "agent/session/process_flags.h"

#include <QCoreApplication>

#include <atomic>

namespace vantrel {

namespace {

std::atomic<bool> g_crashReportingStarted {false};

} // namespace

bool isTestEnvironment()
{
    static const bool value = isTestEnvironment(QProcessEnvironment::systemEnvironment());
    return value;
}

bool isTestEnvironment(const QProcessEnvironment& environment)
{
    // Only presence counts: VANTREL_TEST_HOST=0 also gives true.
    return environment.contains(QStringLiteral("XCTestConfigurationFilePath"))
        || environment.contains(QStringLiteral("XCTestBundlePath"))
        || environment.contains(QStringLiteral("VANTREL_TEST_HOST"));
}

bool isUninstallMode()
{
    static const bool value = isUninstallMode(QCoreApplication::arguments());
    return value;
}

bool isUninstallMode(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--uninstall"));
}

bool crashReportingStarted()
{
    return g_crashReportingStarted.load();
}

void markCrashReportingStarted()
{
    g_crashReportingStarted.store(true);
}

} // namespace vantrel
