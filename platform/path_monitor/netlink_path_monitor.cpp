/*
 * Decides whether the machine has a way out that bypasses the tunnel, by reading the kernel's
 * routes and reading them again after relevant changes. Two netlink sockets split the work:
 * notifications on the first are only a trigger, and the status itself comes from fresh route
 * dumps on the second. `start` opens both and queues a first report; later, the notifier leads
 * through `onNotification` to `report`, which computes the status and hands it to the handler.
 * `cancel` takes all of this down, and `start` begins with it.
 */
#include "platform/path_monitor/netlink_path_monitor.h"

#include <QSocketNotifier>
#include <QTimer>

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <optional>

namespace vantrel {

namespace {

constexpr unsigned kGroups
    = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

// Gives 0 for a name that is empty, too long or not present. No interface has index 0, so while
// the tunnel link is absent every real link counts as another link.
int linkIndexOf(const QString& name)
{
    const QByteArray encoded = name.toUtf8();
    // IF_NAMESIZE counts the terminating null: with its value of 16, a name of 15 bytes passes and
    // one of 16 does not.
    if (encoded.isEmpty() || encoded.size() >= IF_NAMESIZE)
        return 0;
    return static_cast<int>(if_nametoindex(encoded.constData()));
}

struct RouteAttributes
{
    std::optional<quint32> outputLink;
    // Points into the message being parsed, so it is valid only while that message is.
    const nlattr* multipath = nullptr;
    bool hasNexthopObject = false;
};

// Answers MNL_CB_OK even for attributes it ignores, because any lower result would end the parse
// early. An output link of the wrong size is left unset.
int collectRouteAttribute(const nlattr* attribute, void* data)
{
    auto* out = static_cast<RouteAttributes*>(data);
    switch (mnl_attr_get_type(attribute)) {
    case RTA_OIF:
        if (mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
            out->outputLink = mnl_attr_get_u32(attribute);
        break;
    case RTA_MULTIPATH:
        out->multipath = attribute;
        break;
    case RTA_NH_ID:
        out->hasNexthopObject = true;
        break;
    default:
        break;
    }
    return MNL_CB_OK;
}

// A usable default route leaving through a link other than `tunnelIndex`.
bool isDefaultRouteAway(const nlmsghdr* message, int tunnelIndex)
{
    if (message->nlmsg_type != RTM_NEWROUTE || mnl_nlmsg_get_payload_len(message) < sizeof(rtmsg))
        return false;
    const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
    // A destination length of 0 marks a default route. Blackhole and unreachable routes are not
    // RTN_UNICAST, and cloned entries are cached lookups rather than configuration.
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST || route->rtm_table == RT_TABLE_LOCAL
        || (route->rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN | RTM_F_CLONED)) != 0)
        return false;
    RouteAttributes attributes;
    if (mnl_attr_parse(message, sizeof(rtmsg), collectRouteAttribute, &attributes) < 0)
        return false;
    const auto isAway = [tunnelIndex](quint32 link) { return link != 0 && link != static_cast<quint32>(tunnelIndex); };
    if (attributes.outputLink)
        return isAway(*attributes.outputLink);
    if (attributes.multipath) {
        const auto* bytes = static_cast<const char*>(mnl_attr_get_payload(attributes.multipath));
        size_t remaining = mnl_attr_get_payload_len(attributes.multipath);
        // Walks the packed next hops; one usable hop off the tunnel is enough. With two hops of 16
        // bytes, `remaining` goes from 32 to 16, and the second step then ends the loop.
        while (remaining >= sizeof(rtnexthop)) {
            rtnexthop hop;
            std::memcpy(&hop, bytes, sizeof(hop));
            // A length below the header's size could stall the walk, and one above `remaining`
            // would run past the attribute.
            if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > remaining)
                break;
            if ((hop.rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) == 0
                && isAway(static_cast<quint32>(hop.rtnh_ifindex)))
                return true;
            // Alignment can carry the step past an unpadded last hop; subtracting it then would
            // wrap the unsigned `remaining`.
            const size_t step = RTNH_ALIGN(hop.rtnh_len);
            if (step >= remaining)
                break;
            bytes += step;
            remaining -= step;
        }
        return false;
    }
    // A route through a nexthop object names its link elsewhere; it is not the tunnel's, which never
    // uses one.
    return attributes.hasNexthopObject;
}

} // namespace

NetlinkPathMonitor::NetlinkPathMonitor(QString tunnelLinkName)
    : m_tunnelLinkName(std::move(tunnelLinkName))
{ }

NetlinkPathMonitor::~NetlinkPathMonitor()
{
    cancel();
}

void NetlinkPathMonitor::start(UpdateHandler onUpdate)
{
    cancel();
    m_onUpdate = std::move(onUpdate);
    // Subscribed before the first read of the routes, so no change falls between the two.
    m_events = std::make_unique<NetlinkSocket>(kGroups);
    m_queries = std::make_unique<NetlinkSocket>();
    m_context = std::make_unique<QObject>();
    if (m_events->isOpen()) {
        auto* notifier = new QSocketNotifier(m_events->fd(), QSocketNotifier::Read, m_context.get());
        QObject::connect(notifier, &QSocketNotifier::activated, m_context.get(), [this] { onNotification(); });
    }
    // Queued rather than called directly, so the first report comes after `start` has returned.
    // With the context as receiver, `cancel` also drops a report still pending.
    QTimer::singleShot(0, m_context.get(), [this] { report(); });
}

void NetlinkPathMonitor::cancel()
{
    m_onUpdate = nullptr;
    // Goes before the sockets, since the notifier in it watches the descriptor of `m_events`.
    m_context.reset();
    m_events.reset();
    m_queries.reset();
}

void NetlinkPathMonitor::onNotification()
{
    // Looked up for each batch, as a link that is created again gets a new index.
    const int tunnelIndex = linkIndexOf(m_tunnelLinkName);
    bool changed = false;
    const auto result = m_events->drain(
        [&](const nlmsghdr* message) { changed = changed || isAboutOtherLink(message, tunnelIndex); });
    // Lost notifications may have held a change.
    if (changed || result != NetlinkSocket::DrainResult::drained)
        report();
}

bool NetlinkPathMonitor::isAboutOtherLink(const nlmsghdr* message, int tunnelIndex) const
{
    const size_t length = mnl_nlmsg_get_payload_len(message);
    switch (message->nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
        return length >= sizeof(ifinfomsg)
            && static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(message))->ifi_index != tunnelIndex;
    case RTM_NEWADDR:
    case RTM_DELADDR:
        return length >= sizeof(ifaddrmsg)
            && static_cast<int>(static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(message))->ifa_index)
            != tunnelIndex;
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
        if (length < sizeof(rtmsg))
            return false;
        const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
        if (route->rtm_flags & RTM_F_CLONED)
            return false;
        RouteAttributes attributes;
        if (mnl_attr_parse(message, sizeof(rtmsg), collectRouteAttribute, &attributes) < 0)
            return false;
        // A route without a single output link, such as a multipath one, counts as a change. At
        // worst that costs one more dump, while skipping it could leave the last reported status
        // stale.
        return !attributes.outputLink || static_cast<int>(*attributes.outputLink) != tunnelIndex;
    }
    default:
        return false;
    }
}

void NetlinkPathMonitor::report()
{
    if (!m_onUpdate)
        return;
    const PathStatus status = currentStatus();
    // The handler may cancel this monitor; nothing of it is touched after the call.
    auto handler = m_onUpdate;
    handler(status);
}

PathStatus NetlinkPathMonitor::currentStatus()
{
    const int tunnelIndex = linkIndexOf(m_tunnelLinkName);
    bool satisfied = false;
    // Either family is enough: an IPv6 default route alone satisfies the path. If neither dump
    // yields a match, the status is unsatisfied.
    for (const quint8 family : {quint8(AF_INET), quint8(AF_INET6)}) {
        alignas(nlmsghdr) std::array<char, 128> buffer {};
        nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
        message->nlmsg_type = RTM_GETROUTE;
        message->nlmsg_flags = NLM_F_REQUEST;
        auto* route = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
        route->rtm_family = family;
        m_queries->dump(
            message, [&](const nlmsghdr* reply) { satisfied = satisfied || isDefaultRouteAway(reply, tunnelIndex); });
    }
    return satisfied ? PathStatus::satisfied : PathStatus::unsatisfied;
}

} // namespace vantrel
