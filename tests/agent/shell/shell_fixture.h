/*
 * Gives the shell tests a throwaway home and fakes for the services an uninstall calls on.
 * ShellHome redirects the process environment while it lives and puts it back afterwards, so it
 * must be created before code looks up a path. The fakes do no real work: they note the requests
 * that change something in a list owned by the test and answer from public fields that the test
 * sets beforehand.
 */
#pragma once

#include "agent/shell/uninstall_services.h"
#include "platform/process/process_control.h"
#include "platform/system_cleanup/system_cleanup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace vantrel::test {

// A home folder of its own: HOME and the XDG folders point into a temporary folder and the agent's folder
// overrides are cleared, so every path the agent uses falls under `home()` in the default layout. The
// package's user unit and autostart folders move to `machineRoot()`.
class ShellHome
{
public:
    // The environment belongs to the whole process, so two of these must not overlap unless the
    // later one is destroyed first.
    ShellHome()
    {
        for (const char* name : kVariables) {
            // Only variables that were set are saved. The destructor takes a missing entry as "was
            // not set" and unsets the variable, where restoring it would leave it set but empty.
            if (qEnvironmentVariableIsSet(name))
                m_saved[name] = qgetenv(name);
            qunsetenv(name);
        }
        // The new values have to come after the loop, which clears these same variables.
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("VANTREL_MACHINE_USER_UNIT_DIR",
            QFile::encodeName(machineRoot() + QStringLiteral("/usr/lib/systemd/user")));
        qputenv(
            "VANTREL_MACHINE_AUTOSTART_DIR", QFile::encodeName(machineRoot() + QStringLiteral("/etc/xdg/autostart")));
        qputenv("VANTREL_USER_RUNTIME_DIR", QFile::encodeName(runtime()));
        // Only the home folder is created; the runtime and machine folders appear when a test or
        // the agent writes into them.
        QDir().mkpath(home());
    }
    ~ShellHome()
    {
        for (const char* name : kVariables) {
            if (auto saved = m_saved.find(name); saved != m_saved.end())
                qputenv(name, saved->second);
            else
                qunsetenv(name);
        }
    }

    QString home() const { return m_root.path() + QStringLiteral("/home/user"); }
    QString machineRoot() const { return m_root.path() + QStringLiteral("/machine"); }
    QString root() const { return m_root.path(); }
    // The agent's folder in the user's runtime folder.
    QString runtime() const { return m_root.path() + QStringLiteral("/run/user/1000/vantrel"); }

    // Creates missing parent folders, which QFile does not do, and replaces the contents of an
    // existing file. The default content is for tests that only need the file to exist.
    static void write(const QString& path, const QByteArray& bytes = "x")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives empty bytes for a missing file too, so a caller that must tell missing from empty has
    // to check existence as well.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // A variable that steers the agent's paths has to be in this list, or the value set on the
    // developer's machine would leak into the tests.
    static constexpr const char* kVariables[] = {
        "HOME",
        "XDG_CONFIG_HOME",
        "XDG_DATA_HOME",
        "VANTREL_USER_DATA_DIR",
        "VANTREL_USER_CONFIG_DIR",
        "VANTREL_USER_AUTOSTART_DIR",
        "VANTREL_USER_UNIT_DIR",
        "VANTREL_MACHINE_USER_UNIT_DIR",
        "VANTREL_MACHINE_AUTOSTART_DIR",
        "VANTREL_USER_RUNTIME_DIR",
        "VANTREL_INSTALL_MARKER",
        "VANTREL_APP_FOLDER",
    };

    QTemporaryDir m_root;
    // The keys are compared as pointers, not as text. That works because the constructor and the
    // destructor both take them from kVariables.
    std::map<const char*, QByteArray> m_saved;
};

// Every fake appends what it is asked to one shared list, so a test reads the order of all calls.
class FakeUninstallServices final : public UninstallServices
{
public:
    explicit FakeUninstallServices(QStringList* calls)
        : m_calls(calls)
    { }

    QCoro::Task<bool> unlinkExtension(std::chrono::seconds timeout) override
    {
        // The time limit becomes part of the entry, so a test also checks how long the caller is
        // willing to wait: 4 seconds give "unlink 4".
        m_calls->append(QStringLiteral("unlink %1").arg(timeout.count()));
        co_return unlinkConfirmed;
    }
    QCoro::Task<> removeTunnelConfiguration() override
    {
        m_calls->append(QStringLiteral("remove tunnel configuration"));
        co_return;
    }
    QCoro::Task<> replaceExtensionBeforeRemoval() override
    {
        m_calls->append(QStringLiteral("replace extension"));
        co_return;
    }
    QCoro::Task<QString> deactivateExtension(std::chrono::seconds timeout) override
    {
        m_calls->append(QStringLiteral("deactivate %1").arg(timeout.count()));
        co_return deactivation;
    }
    QCoro::Task<QStringList> enabledExtensionBuilds(std::chrono::seconds timeout) override
    {
        m_calls->append(QStringLiteral("builds %1").arg(timeout.count()));
        co_return builds;
    }

    // The defaults describe an extension that goes without trouble: the unlink is confirmed, the
    // deactivation succeeds and no build stays enabled.
    bool unlinkConfirmed = true;
    QString deactivation = QStringLiteral("removed");
    QStringList builds;

private:
    // Not owned; the list must outlive the fake.
    QStringList* m_calls;
};

class FakeSystemCleanup final : public SystemCleanup
{
public:
    explicit FakeSystemCleanup(QStringList* calls)
        : m_calls(calls)
    { }

    SystemCleanupResult run() override
    {
        m_calls->append(QStringLiteral("system cleanup"));
        return result;
    }

    SystemCleanupResult result {SystemCleanupResult::Outcome::done, 0};

private:
    QStringList* m_calls;
};

class FakeProcessControl final : public ProcessControl
{
public:
    explicit FakeProcessControl(QStringList* calls)
        : m_calls(calls)
    { }

    qint64 ownProcessId() const override { return ownPid; }
    QList<qint64> processesRunning(const QString& executable) const override
    {
        // Answers for one exact path. The lookup leaves no entry in the shared list, where only
        // forced terminations show up.
        return executable == runningExecutable ? running : QList<qint64>();
    }
    bool forceTerminate(qint64 pid) override
    {
        m_calls->append(QStringLiteral("kill %1").arg(pid));
        return true;
    }

    // A test can put this id among the running ones to check that the caller spares its own
    // process.
    qint64 ownPid = 100;
    QString runningExecutable;
    QList<qint64> running;

private:
    QStringList* m_calls;
};

} // namespace vantrel::test
