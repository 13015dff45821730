#include "platform/dns_settings/dnsmasq_split_dns.h"

#include "platform/dns_settings/dns_name.h"
#include "platform/files/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr qint64 kMaxPidFileSize = 32;

// The pid in dnsmasq's pid file, accepted only when the file cannot have been written by someone else
// and the process it names is a dnsmasq.
std::variant<pid_t, QString> dnsmasqPid(const QString& pidFile)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return u"cannot read %1: %2"_s.arg(pidFile, file.errorString());
    struct stat status = {};
    if (fstat(file.handle(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()
        || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return u"untrusted pid file %1"_s.arg(pidFile);
    bool ok = false;
    const qint64 pid = file.read(kMaxPidFileSize).trimmed().toLongLong(&ok);
    if (!ok || pid <= 1 || pid > std::numeric_limits<pid_t>::max())
        return u"no pid in %1"_s.arg(pidFile);
    const QString executable = QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(pid));
    if (!QFileInfo(executable).fileName().startsWith(QLatin1String("dnsmasq")))
        return u"process %1 is not dnsmasq"_s.arg(pid);
    return static_cast<pid_t>(pid);
}

std::optional<QString> writeServersFile(const QString& path, const QByteArray& text)
{
    // dnsmasq reads the file after dropping to its own user.
    if (!files::writeFileAtomically(path, text, 0644))
        return u"cannot write %1"_s.arg(path);
    return std::nullopt;
}

} // namespace

std::variant<QByteArray, QString> dnsmasqServersText(const DNSSettings& settings)
{
    QStringList servers;
    for (const QString& server : settings.servers) {
        QHostAddress address;
        if (!address.setAddress(server) || !address.scopeId().isEmpty())
            return u"invalid DNS server: %1"_s.arg(server);
        servers.append(address.toString());
    }
    QByteArray text;
    for (const QString& domain : validMatchDomains(settings.matchDomains)) {
        for (const QString& server : servers)
            text += u"server=/%1/%2\n"_s.arg(domain, server).toLatin1();
    }
    return text;
}

QCoro::Task<std::optional<QString>> DnsmasqSplitDns::apply(int, DNSSettings settings)
{
    auto text = dnsmasqServersText(settings);
    if (const auto* error = std::get_if<QString>(&text))
        co_return *error;
    QByteArray servers = std::get<QByteArray>(std::move(text));
    co_return co_await writeAndReload(std::move(servers));
}

QCoro::Task<std::optional<QString>> DnsmasqSplitDns::revert(int)
{
    // An empty file rather than none: dnsmasq complains on reload when the servers file is missing.
    QByteArray none;
    co_return co_await writeAndReload(std::move(none));
}

QCoro::Task<std::optional<QString>> DnsmasqSplitDns::removeLeftovers()
{
    const auto servers = files::readFile(m_options.serversFile);
    if (!servers || servers->isEmpty())
        co_return std::nullopt;
    QByteArray none;
    co_return co_await writeAndReload(std::move(none));
}

QCoro::Task<std::optional<QString>> DnsmasqSplitDns::writeAndReload(QByteArray text)
{
    // The write waits for the disk on a worker thread, so the tunnel's queries are answered meanwhile:
    // dnsmasq drops the answer to any query it forwarded before the reload below.
    const QString path = m_options.serversFile;
    QFuture<std::optional<QString>> writing = QtConcurrent::run(writeServersFile, path, text);
    const std::optional<QString> written = co_await writing;
    if (written)
        co_return written;

    const auto pid = dnsmasqPid(m_options.pidFile);
    if (const auto* error = std::get_if<QString>(&pid))
        co_return *error;
    if (::kill(std::get<pid_t>(pid), SIGHUP) != 0)
        co_return u"cannot signal dnsmasq: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
    co_return std::nullopt;
}

} // namespace vantrel
