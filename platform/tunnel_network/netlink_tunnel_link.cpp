/*
 * Builds rtnetlink requests for the tunnel's link, addresses, routes and policy rules and sends
 * them over the one socket the object holds. A request starts as a Message, takes the fixed header
 * of its kind, then its attributes, and goes out through the socket. Errors pass through
 * withContext, or through unlessGone for removals, and come back as text, with none meaning
 * success. removeLeftovers works from what the kernel lists instead of what the caller names: it
 * collects matching rules and routes first and deletes them afterwards.
 */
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
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

// Table 254 goes into the field as it is, while 19818 gives RT_TABLE_UNSPEC, so callers also put
// the full number in an attribute.
quint8 tableField(quint32 table)
{
    // Tables past 255 only fit the RTA_TABLE/FRA_TABLE attribute that goes along.
    return table < 256 ? static_cast<quint8>(table) : quint8(RT_TABLE_UNSPEC);
}

struct AddressBytes
{
    std::array<quint8, 16> bytes {};
    // 4 or 16 once filled; 0 means no address, as for a listed default route.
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
    // The kernel answers ENOENT for a missing rule, ESRCH for a missing route, ENODEV for a
    // missing link and EADDRNOTAVAIL for a missing address. Other codes stay errors.
    if (error
        && (error->code == ENOENT || error->code == ESRCH || error->code == ENODEV || error->code == EADDRNOTAVAIL))
        error.reset();
    return withContext(error, what);
}

// One request under construction. The header pointer leads into the object's own buffer, so a
// Message must stay where it was made until the request is sent.
class Message final
{
public:
    Message(quint16 type, quint16 flags)
    {
        m_header = mnl_nlmsg_put_header(m_buffer.data());
        m_header->nlmsg_type = type;
        m_header->nlmsg_flags = NLM_F_REQUEST | flags;
    }

    // Appends a zeroed header at the current end of the message, so it must be called before the
    // first attribute is put. Fields a caller does not set stay zero.
    template <typename T> T* putExtra() { return static_cast<T*>(mnl_nlmsg_put_extra_header(m_header, sizeof(T))); }

    nlmsghdr* header() { return m_header; }

private:
    // The put calls used here do not check for room. The largest request, an IPv6 address, takes
    // 16 + 8 + 20 + 20 + 8 = 72 bytes; check the sum again when adding long attributes.
    alignas(nlmsghdr) std::array<char, 512> m_buffer {};
    nlmsghdr* m_header = nullptr;
};

// A route to delete: its family, destination prefix and link (0 for any).
struct RouteKey
{
    quint8 family = 0;
    quint8 length = 0;
    AddressBytes destination;
    int linkIndex = 0;
};

// Shared by removeRoute, which knows the link, and removeLeftovers, which takes the key from a
// listed route.
std::optional<QString> deleteRoute(NetlinkSocket& socket, quint32 table, const RouteKey& route, const QString& what)
{
    Message message(RTM_DELROUTE, 0);
    auto* header = message.putExtra<rtmsg>();
    header->rtm_family = route.family;
    header->rtm_dst_len = route.length;
    header->rtm_table = tableField(table);
    // In a delete request this scope matches a route of any scope. Type and protocol stay zero,
    // which leaves them open as well.
    header->rtm_scope = RT_SCOPE_NOWHERE;
    // A default route is listed without a destination, so its key has size 0 and length 0 and the
    // attribute is left out.
    if (route.destination.size > 0)
        mnl_attr_put(message.header(), RTA_DST, route.destination.size, route.destination.bytes.data());
    if (route.linkIndex > 0)
        mnl_attr_put_u32(message.header(), RTA_OIF, static_cast<quint32>(route.linkIndex));
    mnl_attr_put_u32(message.header(), RTA_TABLE, table);
    return unlessGone(socket.request(message.header()), what);
}

} // namespace

std::optional<int> NetlinkTunnelLink::linkIndex(const QString& name)
{
    const QByteArray encoded = name.toUtf8();
    // The limit counts UTF-8 bytes, not characters, and IF_NAMESIZE includes the closing null: 15
    // bytes pass, 16 do not.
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
    // The change mask limits the request to the IFF_UP bit; the link's other flags keep their
    // values.
    link->ifi_change = IFF_UP;
    return withContext(m_socket.request(message.header()), u"link up"_s);
}

// The flags travel as an attribute because IFA_F_NOPREFIXROUTE does not fit the 8-bit field of the
// header.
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
    // Equal local and interface addresses mean that there is no separate peer address.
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
    // Replacing lets the same route be applied again without an EEXIST error.
    Message message(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE);
    auto* header = message.putExtra<rtmsg>();
    header->rtm_family = familyCode(route.family());
    header->rtm_dst_len = static_cast<quint8>(route.length);
    header->rtm_table = tableField(m_options.routingTable);
    header->rtm_protocol = RTPROT_STATIC;
    // Link scope, since the route has no gateway: destinations are reached directly through the
    // interface.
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
    // Passing the link index keeps the deletion to this link, even if the table has the same
    // prefix on another one.
    return deleteRoute(m_socket, m_options.routingTable,
        {familyCode(route.family()), static_cast<quint8>(route.length), bytesOf(route.address), linkIndex},
        u"remove route "_s + route.toString());
}

namespace {

// "not fwmark <mark> lookup <table>" at the configured priority.
void putRule(Message& message, IpFamily family, const TunnelRoutingOptions& options)
{
    auto* header = message.putExtra<fib_rule_hdr>();
    header->family = familyCode(family);
    header->table = tableField(options.routingTable);
    header->action = FR_ACT_TO_TBL;
    // Inverts the match below: a packet with the bypass mark does not match and goes on to later
    // rules, while other packets look up the tunnel's table.
    header->flags = FIB_RULE_INVERT;
    mnl_attr_put_u32(message.header(), FRA_PRIORITY, options.rulePriority);
    mnl_attr_put_u32(message.header(), FRA_FWMARK, options.bypassMark);
    // All 32 bits are compared, so a packet whose mark has one extra bit set counts as unmarked.
    // Adding and removing both build the rule here, which keeps the two descriptions equal.
    mnl_attr_put_u32(message.header(), FRA_FWMASK, 0xffffffffu);
    mnl_attr_put_u32(message.header(), FRA_TABLE, options.routingTable);
}

} // namespace

std::optional<QString> NetlinkTunnelLink::addRule(IpFamily family)
{
    // Without NLM_F_EXCL the kernel adds a second copy of an identical rule.
    Message message(RTM_NEWRULE, NLM_F_CREATE | NLM_F_EXCL);
    putRule(message, family, m_options);
    auto error = m_socket.request(message.header());
    // The rule is already there, which is the state wanted.
    if (error && error->code == EEXIST)
        error.reset();
    return withContext(error, u"add %1 rule"_s.arg(familyName(family)));
}

std::optional<QString> NetlinkTunnelLink::removeRule(IpFamily family)
{
    Message message(RTM_DELRULE, 0);
    putRule(message, family, m_options);
    return unlessGone(m_socket.request(message.header()), u"remove %1 rule"_s.arg(familyName(family)));
}

namespace {

// The u32 attributes of a rule or route message, and its destination address when asked for.
struct Attributes
{
    // Indexed by attribute type; the highest one read below is FRA_FWMASK, 16. A slot stays empty
    // when the message lacks that attribute, which differs from a value of 0.
    std::array<std::optional<quint32>, 32> u32 {};
    AddressBytes destination;
    // The attribute type to read as an address; 0 asks for none, as for rules.
    quint8 destinationType = 0;
};

int readAttribute(const nlattr* attribute, void* data)
{
    auto* out = static_cast<Attributes*>(data);
    const quint16 type = mnl_attr_get_type(attribute);
    if (type == out->destinationType && out->destinationType != 0) {
        const quint16 length = mnl_attr_get_payload_len(attribute);
        // Only IPv4 and IPv6 lengths are copied, which keeps the copy within the 16-byte array.
        if (length == 4 || length == 16) {
            std::memcpy(out->destination.bytes.data(), mnl_attr_get_payload(attribute), length);
            out->destination.size = length;
        }
    } else if (type < out->u32.size() && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0) {
        // The validation before this refuses payloads shorter than four bytes, so the read stays
        // inside the attribute.
        out->u32[type] = mnl_attr_get_u32(attribute);
    }
    return MNL_CB_OK;
}

Attributes attributesOf(const nlmsghdr* message, size_t headerSize, quint8 destinationType)
{
    Attributes attributes;
    attributes.destinationType = destinationType;
    // Attributes begin after the family's fixed header, so the size given must be that of the
    // header the message really carries.
    mnl_attr_parse(message, static_cast<unsigned>(headerSize), readAttribute, &attributes);
    return attributes;
}

} // namespace

// Both families are listed in full before anything is deleted, so a failed listing returns with
// rules and routes untouched.
std::optional<QString> NetlinkTunnelLink::removeLeftovers()
{
    struct Rule
    {
        fib_rule_hdr header;
        // Kept from the listing because the deletion has to describe the rule as it stands,
        // whatever mask it was added with.
        std::optional<quint32> mask;
    };
    std::vector<Rule> rules;
    std::vector<RouteKey> routes;
    for (const quint8 family : {quint8(AF_INET), quint8(AF_INET6)}) {
        Message ruleDump(RTM_GETRULE, 0);
        ruleDump.putExtra<fib_rule_hdr>()->family = family;
        const auto listedRules = m_socket.dump(ruleDump.header(), [&](const nlmsghdr* message) {
            // Skips other message types and payloads too short for the header read next.
            if (message->nlmsg_type != RTM_NEWRULE || mnl_nlmsg_get_payload_len(message) < sizeof(fib_rule_hdr))
                return;
            const auto* header = static_cast<const fib_rule_hdr*>(mnl_nlmsg_get_payload(message));
            const Attributes attributes = attributesOf(message, sizeof(fib_rule_hdr), 0);
            // The attribute wins, as the 8-bit header field cannot hold a table such as 19818.
            const quint32 table = attributes.u32[FRA_TABLE].value_or(header->table);
            // An absent priority or mark is an empty optional and equals no number, so rules
            // lacking either are left alone.
            if (attributes.u32[FRA_PRIORITY] == m_options.rulePriority && table == m_options.routingTable
                && attributes.u32[FRA_FWMARK] == m_options.bypassMark)
                rules.push_back({*header, attributes.u32[FRA_FWMASK]});
        });
        if (listedRules)
            return withContext(listedRules, u"list rules"_s);

        Message routeDump(RTM_GETROUTE, 0);
        routeDump.putExtra<rtmsg>()->rtm_family = family;
        const auto listedRoutes = m_socket.dump(routeDump.header(), [&](const nlmsghdr* message) {
            if (message->nlmsg_type != RTM_NEWROUTE || mnl_nlmsg_get_payload_len(message) < sizeof(rtmsg))
                return;
            const auto* header = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
            const Attributes attributes = attributesOf(message, sizeof(rtmsg), RTA_DST);
            // The listing may include other tables, so routes are picked by table here.
            if (attributes.u32[RTA_TABLE].value_or(header->rtm_table) != m_options.routingTable)
                return;
            // A route without an output interface gets link 0, which deleteRoute takes as any
            // link.
            routes.push_back({header->rtm_family, header->rtm_dst_len, attributes.destination,
                static_cast<int>(attributes.u32[RTA_OIF].value_or(0))});
        });
        if (listedRoutes)
            return withContext(listedRoutes, u"list routes"_s);
    }

    std::optional<QString> firstError;
    // Rules go before routes, so traffic is no longer led to the table when its routes disappear.
    // Identical copies are listed separately, and each entry sends its own deletion.
    for (const Rule& rule : rules) {
        Message message(RTM_DELRULE, 0);
        *message.putExtra<fib_rule_hdr>() = rule.header;
        mnl_attr_put_u32(message.header(), FRA_PRIORITY, m_options.rulePriority);
        mnl_attr_put_u32(message.header(), FRA_FWMARK, m_options.bypassMark);
        if (rule.mask)
            mnl_attr_put_u32(message.header(), FRA_FWMASK, *rule.mask);
        mnl_attr_put_u32(message.header(), FRA_TABLE, m_options.routingTable);
        // The request runs in the initializer, so it is sent even after an earlier failure; the
        // condition only decides whether its error is kept.
        if (auto error = unlessGone(m_socket.request(message.header()), u"remove leftover rule"_s); !firstError)
            firstError = std::move(error);
    }
    for (const RouteKey& route : routes) {
        if (auto error = deleteRoute(m_socket, m_options.routingTable, route, u"remove leftover route"_s); !firstError)
            firstError = std::move(error);
    }
    // The first failure, with rules before routes; none when everything was removed or already
    // gone.
    return firstError;
}

} // namespace vantrel
