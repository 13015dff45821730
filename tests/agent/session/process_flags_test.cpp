/*
 * Checks three process flags: whether the process runs under tests, whether its arguments ask for
 * uninstall mode, and whether crash reporting has started. The first two follow from the
 * environment or argument list passed in. The last is state of the whole process, so its test
 * needs to run before anything else there marks it.
 */
#include "agent/session/process_flags.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

TEST(IsTestEnvironment, Table)
{
    const struct
    {
        const char* variable;
        bool testHost;
    } cases[] = {
        {"XCTestConfigurationFilePath", true},
        {"XCTestBundlePath", true},
        {"VANTREL_TEST_HOST", true},
        {"XCTestBundlePathX", false},
        {"PATH", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(c.variable), QString()); // holding the name is enough
        EXPECT_EQ(isTestEnvironment(environment), c.testHost);
    }
    EXPECT_FALSE(isTestEnvironment(QProcessEnvironment()));
    EXPECT_TRUE(isTestEnvironment()); // the test entry marks every test process
}

TEST(IsUninstallMode, Table)
{
    // The argument has to match as a whole: a value after an equals sign or missing dashes do not
    // count.
    EXPECT_TRUE(isUninstallMode(QStringList {u"/usr/bin/agent"_qs, u"--uninstall"_qs}));
    EXPECT_FALSE(isUninstallMode(QStringList {u"/usr/bin/agent"_qs}));
    EXPECT_FALSE(isUninstallMode(QStringList {u"/usr/bin/agent"_qs, u"--uninstall=yes"_qs}));
    EXPECT_FALSE(isUninstallMode(QStringList {u"/usr/bin/agent"_qs, u"uninstall"_qs}));
}

TEST(CrashReportingStarted, SetOnceAndNeverCleared)
{
    EXPECT_FALSE(crashReportingStarted());
    markCrashReportingStarted();
    markCrashReportingStarted();
    EXPECT_TRUE(crashReportingStarted());
}

} // namespace
