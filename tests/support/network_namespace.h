#pragma once

#include "platform/posix/unique_fd.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

// Skips the calling test when not root; fails it instead when VANTREL_TESTS_REQUIRE_ROOT=1.
#define VANTREL_REQUIRE_ROOT(why)                                                                                      \
    do {                                                                                                               \
        if (::geteuid() != 0) {                                                                                        \
            if (qEnvironmentVariable("VANTREL_TESTS_REQUIRE_ROOT") == QLatin1String("1"))                              \
                FAIL() << "needs root: " << (why);                                                                     \
            GTEST_SKIP() << "needs root: " << (why);                                                                   \
        }                                                                                                              \
    } while (false)

namespace vantrel::test {

// Moves the calling thread into a new, empty network namespace with loopback up, and back on destruction;
// the namespace goes away with the last socket or link that holds it. Other threads, the host's
// interfaces and routes are never touched. Child processes started from this thread run inside it.
class ScopedNetworkNamespace final
{
public:
    ScopedNetworkNamespace()
        : m_original(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        if (!m_original || ::unshare(CLONE_NEWNET) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            m_original.reset();
            return;
        }
        m_entered = true;
        run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
            QStringLiteral("up")});
    }

    ~ScopedNetworkNamespace()
    {
        if (m_entered)
            ::setns(m_original.get(), CLONE_NEWNET);
    }

    ScopedNetworkNamespace(const ScopedNetworkNamespace&) = delete;
    ScopedNetworkNamespace& operator=(const ScopedNetworkNamespace&) = delete;

    bool entered() const { return m_entered; }
    const QString& error() const { return m_error; }

    // Runs a command to its end (inside the namespace) and answers its standard output; a failure is
    // recorded as a test failure.
    static QByteArray run(const QStringList& command)
    {
        QProcess process;
        process.start(command.constFirst(), command.mid(1));
        if (!process.waitForFinished(20'000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            ADD_FAILURE() << command.join(u' ').toStdString() << ": " << process.readAllStandardError().toStdString();
            return {};
        }
        return process.readAllStandardOutput();
    }

    // "ip -j <arguments>" parsed; empty on failure.
    static QJsonArray ipJson(const QString& arguments)
    {
        QStringList command {QStringLiteral("ip"), QStringLiteral("-j")};
        command += arguments.split(u' ', Qt::SkipEmptyParts);
        const QByteArray output = run(command);
        return QJsonDocument::fromJson(output.isEmpty() ? QByteArrayLiteral("[]") : output).array();
    }

private:
    UniqueFd m_original;
    bool m_entered = false;
    QString m_error;
};

// A TUN link named `name` (IFF_TUN | IFF_NO_PI, non-blocking) in the calling thread's namespace; it
// exists as long as the descriptor is open.
inline UniqueFd openTun(const char* name)
{
    UniqueFd fd(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return fd;
    ifreq request {};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd.get(), TUNSETIFF, &request) != 0)
        return UniqueFd();
    return fd;
}

} // namespace vantrel::test
