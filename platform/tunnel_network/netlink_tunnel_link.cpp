#include "platform/tunnel_network/netlink_tunnel_link.h"

#include <QtEndian>

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

quint8 tableField(quint32 table)
{
    // Tables past 255 only fit the RTA_TABLE/FRA_TABLE attribute that goes along.
    return table < 256 ? static_cast<quint8>(table) : quint8(RT_TABLE_UNSPEC);
}

struct AddressBytes
{
    std::array<quint8, 16> bytes {};
    size_t size = 0;
};

AddressBytes bytesOf(const QHostAddress& address)
{
    AddressBytes out;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = qToBigEndian(address.toIPv4Address());
        std::memcpy(out.bytes.data(), &value, sizeof(value));
        out.size = sizeof(value);
    } else {
        const Q_IPV6ADDR value = address.toIPv6Address();
        std::memcpy(out.bytes.data(), value.c, sizeof(value.c));
        out.size = sizeof(value.c);
    }
    return out;
}

quint8 familyCode(IpFamily family)
{
    return family == IpFamily::v4 ? AF_INET : AF_INET6;
}

QString familyName(IpFamily family)
{
    return family == IpFamily::v4 ? u"IPv4"_s : u"IPv6"_s;
}

std::optional<QString> withContext(const std::optional<NetlinkError>& error, const QString& what)
{
    if (error)
        return u"%1 failed: %2"_s.arg(what, error->text);
    return std::nullopt;
}

// Deleting something that is not (or no longer) there leaves the state we want.
std::optional<QString> unlessGone(std::optional<NetlinkError> error, const QString& what)
{
    if (error
        && (error->code == ENOENT || error->code == ESRCH || error->code == ENODEV || error->code == EADDRNOTAVAIL))
        error.reset();
    return withContext(error, what);
}

class Message final
{
public:
    Message(quint16 type, quint16 flags)
    {
        m_header = mnl_nlmsg_put_header(m_buffer.data());
        m_header->nlmsg_type = type;
        m_header->nlmsg_flags = NLM_F_REQUEST | flags;
    }

    template <typename T> T* putExtra() { return static_cast<T*>(mnl_nlmsg_put_extra_header(m_header, sizeof(T))); }

    nlmsghdr* header() { return m_header; }

private:
    alignas(nlmsghdr) std::array<char, 512> m_buffer {};
    nlmsghdr* m_header = nullptr;
};

} // namespace

std::optional<int> NetlinkTunnelLink::linkIndex(const QString& name)
{
    const QByteArray encoded = name.toUtf8();
    if (encoded.isEmpty() || encoded.size() >= IF_NAMESIZE)
        return std::nullopt;
    const unsigned index = if_nametoindex(encoded.constData());
    if (index == 0)
        return std::nullopt;
    return static_cast<int>(index);
}

std::optional<QString> NetlinkTunnelLink::setUp(int linkIndex)
{
    Message message(RTM_NEWLINK, 0);
    auto* link = message.putExtra<ifinfomsg>();
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = linkIndex;
    link->ifi_flags = IFF_UP;
    link->ifi_change = IFF_UP;
    return withContext(m_socket.request(message.header()), u"link up"_s);
}

std::optional<QString> NetlinkTunnelLink::addAddress(int linkIndex, const IpPrefix& address)
{
    // Replace: an address left behind by an earlier run must not fail the apply.
    Message message(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE);
    auto* header = message.putExtra<ifaddrmsg>();
    header->ifa_family = familyCode(address.family());
    header->ifa_prefixlen = static_cast<quint8>(address.length);
    header->ifa_scope = RT_SCOPE_UNIVERSE;
    header->ifa_index = static_cast<quint32>(linkIndex);
    const AddressBytes bytes = bytesOf(address.address);
    mnl_attr_put(message.header(), IFA_LOCAL, bytes.size, bytes.bytes.data());
    mnl_attr_put(message.header(), IFA_ADDRESS, bytes.size, bytes.bytes.data());
    // No prefix route: every route of the tunnel lives in its own table. No duplicate detection either:
    // the address must be usable as a source at once.
    mnl_attr_put_u32(message.header(), IFA_FLAGS, IFA_F_NOPREFIXROUTE | IFA_F_NODAD);
    return withContext(m_socket.request(message.header()), u"add address "_s + address.toString());
}

std::optional<QString> NetlinkTunnelLink::removeAddress(int linkIndex, const IpPrefix& address)
{
    Message message(RTM_DELADDR, 0);
    auto* header = message.putExtra<ifaddrmsg>();
    header->ifa_family = familyCode(address.family());
    header->ifa_prefixlen = static_cast<quint8>(address.length);
    header->ifa_index = static_cast<quint32>(linkIndex);
    const AddressBytes bytes = bytesOf(address.address);
    mnl_attr_put(message.header(), IFA_LOCAL, bytes.size, bytes.bytes.data());
    return unlessGone(m_socket.request(message.header()), u"remove address "_s + address.toString());
}

std::optional<QString> NetlinkTunnelLink::addRoute(int linkIndex, const IpPrefix& route)
{
    Message message(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE);
    auto* header = message.putExtra<rtmsg>();
    header->rtm_family = familyCode(route.family());
    header->rtm_dst_len = static_cast<quint8>(route.length);
    header->rtm_table = tableField(m_options.routingTable);
    header->rtm_protocol = RTPROT_STATIC;
    header->rtm_scope = RT_SCOPE_LINK;
    header->rtm_type = RTN_UNICAST;
    const AddressBytes bytes = bytesOf(route.address);
    mnl_attr_put(message.header(), RTA_DST, bytes.size, bytes.bytes.data());
    mnl_attr_put_u32(message.header(), RTA_OIF, static_cast<quint32>(linkIndex));
    mnl_attr_put_u32(message.header(), RTA_TABLE, m_options.routingTable);
    return withContext(m_socket.request(message.header()), u"add route "_s + route.toString());
}

std::optional<QString> NetlinkTunnelLink::removeRoute(int linkIndex, const IpPrefix& route)
{
    Message message(RTM_DELROUTE, 0);
    auto* header = message.putExtra<rtmsg>();
    header->rtm_family = familyCode(route.family());
    header->rtm_dst_len = static_cast<quint8>(route.length);
    header->rtm_table = tableField(m_options.routingTable);
    header->rtm_scope = RT_SCOPE_NOWHERE;
    const AddressBytes bytes = bytesOf(route.address);
    mnl_attr_put(message.header(), RTA_DST, bytes.size, bytes.bytes.data());
    mnl_attr_put_u32(message.header(), RTA_OIF, static_cast<quint32>(linkIndex));
    mnl_attr_put_u32(message.header(), RTA_TABLE, m_options.routingTable);
    return unlessGone(m_socket.request(message.header()), u"remove route "_s + route.toString());
}

namespace {

// "not fwmark <mark> lookup <table>" at the configured priority.
void putRule(Message& message, IpFamily family, const TunnelRoutingOptions& options)
{
    auto* header = message.putExtra<fib_rule_hdr>();
    header->family = familyCode(family);
    header->table = tableField(options.routingTable);
    header->action = FR_ACT_TO_TBL;
    header->flags = FIB_RULE_INVERT;
    mnl_attr_put_u32(message.header(), FRA_PRIORITY, options.rulePriority);
    mnl_attr_put_u32(message.header(), FRA_FWMARK, options.bypassMark);
    mnl_attr_put_u32(message.header(), FRA_FWMASK, 0xffffffffu);
    mnl_attr_put_u32(message.header(), FRA_TABLE, options.routingTable);
}

} // namespace

std::optional<QString> NetlinkTunnelLink::addRule(IpFamily family)
{
    // Without NLM_F_EXCL the kernel accepts an identical rule that is already there without adding a copy.
    Message message(RTM_NEWRULE, NLM_F_CREATE);
    putRule(message, family, m_options);
    return withContext(m_socket.request(message.header()), u"add %1 rule"_s.arg(familyName(family)));
}

std::optional<QString> NetlinkTunnelLink::removeRule(IpFamily family)
{
    Message message(RTM_DELRULE, 0);
    putRule(message, family, m_options);
    return unlessGone(m_socket.request(message.header()), u"remove %1 rule"_s.arg(familyName(family)));
}

} // namespace vantrel
