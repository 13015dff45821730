#pragma once

#include "core/kit/paths.h"
#include "platform/dns_settings/split_dns.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace vantrel {

// Split DNS for hosts whose resolver is a dnsmasq that the system runs (started with
// "--servers-file=<serversFile>"). dnsmasq re-reads a servers file on SIGHUP and also clears its cache
// then, so an apply writes the file and signals the running instance; the daemon does not own the
// dnsmasq process and a restart would drop every query in flight.
class DnsmasqSplitDns final : public SplitDns
{
public:
    struct Options
    {
        QString serversFile = paths::daemonRuntimeDir() + QStringLiteral("/dnsmasq-servers.conf");
        // dnsmasq's own pid file; it must belong to the daemon's user and be writable by nobody else.
        QString pidFile = QStringLiteral("/run/dnsmasq/dnsmasq.pid");
    };

    explicit DnsmasqSplitDns(Options options)
        : m_options(std::move(options))
    { }

    QCoro::Task<std::optional<QString>> apply(int linkIndex, DNSSettings settings) override;
    QCoro::Task<std::optional<QString>> revert(int linkIndex) override;
    // The servers file outlives the daemon: one a killed run left is emptied and dnsmasq reloaded.
    QCoro::Task<std::optional<QString>> removeLeftovers() override;

private:
    QCoro::Task<std::optional<QString>> writeAndReload(QByteArray text);

    Options m_options;
};

// The servers-file text: "server=/<domain>/<server>" for each valid match domain and each server, in
// that order. Answers the error text when a server is not an IP address.
std::variant<QByteArray, QString> dnsmasqServersText(const DNSSettings& settings);

} // namespace vantrel
