#pragma once

#include "platform/dns_settings/dnsmasq_split_dns.h"

#include <QDBusConnection>

#include <qcorotask.h>

#include <memory>

namespace vantrel {

// systemd-resolved when it is on `systemBus`, else the dnsmasq backend with `dnsmasq`.
QCoro::Task<std::unique_ptr<SplitDns>> selectSplitDns(QDBusConnection systemBus, DnsmasqSplitDns::Options dnsmasq);

} // namespace vantrel
