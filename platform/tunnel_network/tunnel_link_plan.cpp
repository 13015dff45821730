/*
 * Turns tunnel settings given as text into a TunnelLinkState and works out the difference between
 * two such states, without touching the system itself. planTunnelLink lets the IPv4 part and then
 * the IPv6 part append to one shared state, and derives the rule families from the finished route
 * list, so that step has to come last. The first value that does not parse ends the planning with
 * an error text, and the half-filled state is dropped. diffTunnelLink compares entries by value,
 * which works because networkOf has already brought every route to one form.
 */
#include "platform/tunnel_network/tunnel_link_plan.h"

#include <algorithm>
#include <bit>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr int kIPv4Bits = 32;
constexpr int kIPv6Bits = 128;

// Stricter than QHostAddress alone, which takes either family. A scope id, as in fe80::1%eth0, is
// refused too: networkOf and nextAddress rebuild the address from its bytes and would silently
// lose it.
std::optional<QHostAddress> parseAddress(const QString& text, IpFamily family)
{
    QHostAddress address;
    if (!address.setAddress(text))
        return std::nullopt;
    const auto wanted = family == IpFamily::v4 ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol;
    if (address.protocol() != wanted || !address.scopeId().isEmpty())
        return std::nullopt;
    return address;
}

// A subnet mask must be contiguous ones followed by zeros.
std::optional<int> maskLength(const QString& text)
{
    const auto mask = parseAddress(text, IpFamily::v4);
    if (!mask)
        return std::nullopt;
    const quint32 bits = mask->toIPv4Address();
    const int length = std::countl_one(bits);
    if (length < kIPv4Bits && (bits << length) != 0)
        return std::nullopt;
    return length;
}

// The network of `address`/`length`: host bits cleared, as the kernel wants route destinations.
IpPrefix networkOf(const QHostAddress& address, int length)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 mask = length == 0 ? 0 : ~quint32(0) << (kIPv4Bits - length);
        return {QHostAddress(address.toIPv4Address() & mask), length};
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 16; ++i) {
        // The number of leading bits kept in this byte. For length 20, bytes 0 and 1 keep 8 bits,
        // byte 2 keeps 4 (0xff00 >> 4 cut to a byte is 0xf0) and the rest keep 0, which clears
        // them.
        const int keep = std::clamp(length - i * 8, 0, 8);
        bytes[i] &= static_cast<quint8>(0xff00 >> keep);
    }
    return {QHostAddress(bytes), length};
}

// Gives none for the highest address of a family instead of wrapping round to zero.
std::optional<QHostAddress> nextAddress(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = address.toIPv4Address();
        if (value == 0xffffffffu)
            return std::nullopt;
        return QHostAddress(value + 1);
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 15; i >= 0; --i) {
        // A byte that wraps to 0 carries into the one before it: ::ff becomes ::100. Leaving the
        // loop means that all 16 bytes wrapped.
        if (++bytes[i] != 0)
            return QHostAddress(bytes);
    }
    return std::nullopt;
}

// The same network can come from an interface address and from an included route, or from two
// addresses in one subnet. Keeping it once means each route is added and removed a single time.
void appendOnce(QList<IpPrefix>& list, IpPrefix prefix)
{
    if (!list.contains(prefix))
        list.append(std::move(prefix));
}

QString invalid(const char* what, const QString& value)
{
    // Both values go through one arg call, so a value that itself contains %1 or %2 is inserted as
    // it stands.
    return u"invalid %1: %2"_s.arg(QLatin1String(what), value);
}

// Appends to `state` as it goes, so after an error the state holds only part of the plan and must
// not be used.
std::optional<QString> planIPv4(const IPv4Settings& settings, TunnelLinkState& state)
{
    // Addresses and masks are paired by index, so the loop below relies on equal sizes.
    if (settings.addresses.size() != settings.subnetMasks.size())
        return u"IPv4 addresses and subnet masks differ in number"_s;
    for (qsizetype i = 0; i < settings.addresses.size(); ++i) {
        const auto address = parseAddress(settings.addresses[i], IpFamily::v4);
        if (!address)
            return invalid("IPv4 address", settings.addresses[i]);
        const auto length = maskLength(settings.subnetMasks[i]);
        if (!length)
            return invalid("IPv4 subnet mask", settings.subnetMasks[i]);
        if (i == 0) {
            const auto local = nextAddress(*address);
            if (!local)
                return invalid("IPv4 address", settings.addresses[i]);
            state.addresses.append({*local, kIPv4Bits});
        }
        appendOnce(state.routes, networkOf(*address, *length));
    }
    for (const IPv4Route& route : settings.includedRoutes) {
        const auto destination = parseAddress(route.destinationAddress, IpFamily::v4);
        if (!destination)
            return invalid("IPv4 route", route.destinationAddress);
        const auto length = maskLength(route.destinationSubnetMask);
        if (!length)
            return invalid("IPv4 subnet mask", route.destinationSubnetMask);
        appendOnce(state.routes, networkOf(*destination, *length));
    }
    return std::nullopt;
}

// Follows planIPv4 step by step, except that lengths arrive as numbers and need a range check
// instead of mask parsing.
std::optional<QString> planIPv6(const IPv6Settings& settings, TunnelLinkState& state)
{
    if (settings.addresses.size() != settings.networkPrefixLengths.size())
        return u"IPv6 addresses and prefix lengths differ in number"_s;
    for (qsizetype i = 0; i < settings.addresses.size(); ++i) {
        const auto address = parseAddress(settings.addresses[i], IpFamily::v6);
        if (!address)
            return invalid("IPv6 address", settings.addresses[i]);
        const int length = settings.networkPrefixLengths[i];
        // networkOf would not catch a bad length: it clamps per byte, so 130 would clear nothing
        // and still end up in the prefix.
        if (length < 0 || length > kIPv6Bits)
            return invalid("IPv6 prefix length", QString::number(length));
        if (i == 0) {
            const auto local = nextAddress(*address);
            if (!local)
                return invalid("IPv6 address", settings.addresses[i]);
            state.addresses.append({*local, kIPv6Bits});
        }
        appendOnce(state.routes, networkOf(*address, length));
    }
    for (const IPv6Route& route : settings.includedRoutes) {
        const auto destination = parseAddress(route.destinationAddress, IpFamily::v6);
        if (!destination)
            return invalid("IPv6 route", route.destinationAddress);
        const int length = route.destinationNetworkPrefixLength;
        if (length < 0 || length > kIPv6Bits)
            return invalid("IPv6 prefix length", QString::number(length));
        appendOnce(state.routes, networkOf(*destination, length));
    }
    return std::nullopt;
}

} // namespace

IpFamily IpPrefix::family() const
{
    // Everything that is not IPv4 counts as v6, even a default-constructed address. Plans hold
    // only parsed addresses, so the case does not arise there.
    return address.protocol() == QAbstractSocket::IPv4Protocol ? IpFamily::v4 : IpFamily::v6;
}

QString IpPrefix::toString() const
{
    return address.toString() + QLatin1Char('/') + QString::number(length);
}

std::variant<TunnelLinkState, QString> planTunnelLink(const TunnelNetworkSettings& settings)
{
    TunnelLinkState state;
    if (settings.ipv4Settings) {
        if (auto error = planIPv4(*settings.ipv4Settings, state))
            return *error;
    }
    if (settings.ipv6Settings) {
        if (auto error = planIPv6(*settings.ipv6Settings, state))
            return *error;
    }
    // A rule follows from routes, not from the settings being present: IPv6 settings with no
    // addresses and no included routes give no v6 rule.
    for (const IpFamily family : {IpFamily::v4, IpFamily::v6}) {
        const bool routed = std::any_of(state.routes.cbegin(), state.routes.cend(),
            [family](const IpPrefix& route) { return route.family() == family; });
        if (routed)
            state.ruleFamilies.append(family);
    }
    return state;
}

// Order within the lists does not matter here. With routes A and B applied and B and C wanted, C
// is to be added, A is to be removed and B appears in neither.
TunnelLinkChanges diffTunnelLink(const TunnelLinkState& applied, const TunnelLinkState& wanted)
{
    const auto missingFrom = [](const auto& from, const auto& other) {
        std::remove_cvref_t<decltype(from)> out;
        for (const auto& item : from) {
            if (!other.contains(item))
                out.append(item);
        }
        return out;
    };
    TunnelLinkChanges changes;
    // The initialisers follow the field order of TunnelLinkState: addresses, routes, rule
    // families.
    changes.toAdd = {missingFrom(wanted.addresses, applied.addresses), missingFrom(wanted.routes, applied.routes),
        missingFrom(wanted.ruleFamilies, applied.ruleFamilies)};
    changes.toRemove = {missingFrom(applied.addresses, wanted.addresses), missingFrom(applied.routes, wanted.routes),
        missingFrom(applied.ruleFamilies, wanted.ruleFamilies)};
    return changes;
}

} // namespace vantrel
