#include "core/policy_evaluation.h"

#include "core/host_names.h"
#include "core/kit/rfc3339.h"
#include "core/shared_suite.h"

#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantrel {

namespace {

const QString kAnyHost = QStringLiteral("*");
const QString kWildcardPrefix = QStringLiteral("*.");

// What a group of matched policies says; only "deny" and "allow" count.
struct Effects
{
    bool deny = false;
    bool allow = false;

    static Effects of(const HostnamePolicy& policy)
    {
        return {policy.effect == policy_values::kDeny, policy.effect == policy_values::kAllow};
    }

    Effects& operator|=(Effects other)
    {
        deny |= other.deny;
        allow |= other.allow;
        return *this;
    }

    std::optional<bool> verdict() const
    {
        if (deny)
            return false;
        if (allow)
            return true;
        return std::nullopt;
    }
};

// A name's bit in a filter of 2^16 bits: a clear bit tells most names apart from a set's without a lookup.
std::size_t hashBit(std::size_t hash)
{
    return (hash * 0x9E3779B97F4A7C15ULL) >> 48;
}
using HashBits = std::bitset<std::size_t(1) << 16>;

// Names with their bits set, so that most names that are not in the map skip it.
template <typename T> class FilteredNameMap final
{
public:
    bool empty() const { return m_map.empty(); }

    T& operator[](const QString& name)
    {
        m_hashes.set(hashBit(NameHash()(name)));
        return m_map[name];
    }

    const T* find(const HashedName& name) const
    {
        if (!m_hashes.test(hashBit(name.hash)))
            return nullptr;
        const auto it = m_map.find(name);
        return it == m_map.end() ? nullptr : &it->second;
    }
    T* find(const HashedName& name) { return const_cast<T*>(std::as_const(*this).find(name)); }

private:
    NameMap<T> m_map;
    HashBits m_hashes;
};

// The active policies by the shape of their normalised pattern, so that the patterns matching a host are
// found with one lookup per label of the host instead of a test of every policy.
class PolicyIndex final
{
public:
    explicit PolicyIndex(const QList<HostnamePolicy>& active)
    {
        for (const HostnamePolicy& policy : active) {
            const Effects effects = Effects::of(policy);
            if (!effects.verdict())
                continue;
            QString pattern = normalizedHostName(policy.pattern);
            if (pattern == kAnyHost)
                m_anyHost |= effects;
            else if (pattern.startsWith(kWildcardPrefix)) {
                if (pattern.size() > kWildcardPrefix.size())
                    m_wildcardDomains[pattern.sliced(kWildcardPrefix.size())] |= effects;
            } else if (!pattern.isEmpty())
                m_exact[pattern] |= effects;
            m_byPattern[std::move(pattern)] |= effects;
        }
    }

    // What the policies whose pattern matches the normalised `host` say, and the hash of the host.
    std::pair<std::optional<bool>, std::size_t> hashedVerdict(QStringView host) const
    {
        if (host.isEmpty())
            return {std::nullopt, NameHash()(host)};
        Effects effects = m_anyHost;
        if (m_exact.empty() && m_wildcardDomains.empty())
            return {effects.verdict(), NameHash()(host)};
        const HashedName whole {host, forEachHashedDotSuffix(host, [&](const HashedName& parent) {
                                    effects |= lookup(m_wildcardDomains, parent);
                                })};
        effects |= lookup(m_exact, whole);
        effects |= lookup(m_wildcardDomains, whole);
        return {effects.verdict(), whole.hash};
    }
    std::optional<bool> verdict(QStringView host) const { return hashedVerdict(host).first; }

    // The fallback looks for the domain itself as a pattern; wildcards are not expanded here. The domain
    // is lower-cased and put in the patterns' form, but not trimmed.
    bool fallbackAllows(const QString& domain) const
    {
        if (m_byPattern.empty())
            return false;
        const auto it = m_byPattern.find(asciiHostName(isLowerAsciiName(domain) ? domain : domain.toLower()));
        return it != m_byPattern.end() && it->second.verdict().value_or(false);
    }

private:
    static Effects lookup(const FilteredNameMap<Effects>& map, const HashedName& name)
    {
        const Effects* effects = map.find(name);
        return effects ? *effects : Effects();
    }

    Effects m_anyHost;
    FilteredNameMap<Effects> m_exact;
    FilteredNameMap<Effects> m_wildcardDomains; // "*.d" under d
    NameMap<Effects> m_byPattern; // every pattern whole, for the fallback
};

// Whether a name may become a match domain. An empty name or the root would route every name on the
// machine into the tunnel, so neither ever does.
bool isMatchDomainName(const QString& normalized)
{
    return !normalized.isEmpty() && normalized != u".";
}

// Unicode scalar order. UTF-16 unit order differs from it only where a surrogate meets U+E000..U+FFFF.
bool scalarLess(const QString& a, const QString& b)
{
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ib == b.end())
        return false;
    if (ia == a.end())
        return true;
    const auto rank = [](QChar c) {
        const int unit = c.unicode();
        return unit < 0xD800 ? unit : unit < 0xE000 ? unit + 0x2000 : unit - 0x800;
    };
    return rank(*ia) < rank(*ib);
}

// UTF-16 unit order, four units per step: the first differing unit decides, then the length.
bool unitsLess(const char16_t* a, std::size_t aSize, const char16_t* b, std::size_t bSize)
{
    const std::size_t common = std::min(aSize, bSize);
    std::size_t i = 0;
    for (; i + 4 <= common; i += 4) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) {
            const std::size_t unit = i + std::size_t(std::countr_zero(x ^ y)) / 16; // units are little-endian
            return a[unit] < b[unit];
        }
    }
    for (; i < common; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return aSize < bSize;
}

// A name with its first sixteen units packed in order, so that nearly every comparison of host names
// stays inside the entries instead of reading two names scattered over the heap.
struct SortEntry
{
    static constexpr std::size_t kWords = 4;
    std::array<quint64, kWords> prefix;
    QString* name;

    SortEntry() = default; // left unset, for room that is written before it is read
    explicit SortEntry(QString& text)
        : name(&text)
    {
        // A shorter name pads with zero units, so equal prefixes always fall back to the whole names.
        std::array<quint64, kWords> units {};
        std::memcpy(units.data(), text.constData(), std::min(sizeof units, std::size_t(text.size()) * 2));
        // Four units per word, the first in the highest bits. Little-endian memory holds the first in the
        // lowest: reverse the word's bytes, then swap the bytes of each unit back.
        for (std::size_t i = 0; i < kWords; ++i) {
            if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
                const quint64 reversed = qbswap(units[i]);
                prefix[i] = ((reversed >> 8) & 0x00FF00FF00FF00FFULL) | ((reversed & 0x00FF00FF00FF00FFULL) << 8);
            } else {
                prefix[i] = units[i];
            }
        }
    }

    bool wholeLess(const SortEntry& other) const
    {
        return unitsLess(reinterpret_cast<const char16_t*>(name->constData()), std::size_t(name->size()),
            reinterpret_cast<const char16_t*>(other.name->constData()), std::size_t(other.name->size()));
    }

    friend bool operator<(const SortEntry& a, const SortEntry& b)
    {
        for (std::size_t i = 0; i < kWords; ++i) {
            if (a.prefix[i] != b.prefix[i])
                return a.prefix[i] < b.prefix[i];
        }
        return a.wholeLess(b);
    }
};

// Sorts `entries` as `operator<` does, in time linear in their number for names of bounded length: each
// range is split by the first byte of the packed prefixes in which its entries differ, so a range whose
// names share a long start costs one pass instead of a level per unit. Small ranges and ranges whose
// prefixes are all equal fall back to comparisons. Each split moves the entries between `entries` and
// `scratch`, which is as large; `inScratch` says which one holds them now.
void radixSort(std::span<SortEntry> entries, std::span<SortEntry> scratch, bool inScratch = false)
{
    const std::span<SortEntry> from = inScratch ? scratch : entries;
    const auto sortInPlace = [&](auto less) {
        if (inScratch)
            std::copy(scratch.begin(), scratch.end(), entries.begin());
        std::sort(entries.begin(), entries.end(), less);
    };
    constexpr std::size_t kSmall = 32;
    if (entries.size() <= kSmall) {
        sortInPlace(std::less<>());
        return;
    }
    std::array<quint64, SortEntry::kWords> differing {};
    for (const SortEntry& entry : from) {
        for (std::size_t i = 0; i < SortEntry::kWords; ++i)
            differing[i] |= entry.prefix[i] ^ from.front().prefix[i];
    }
    const auto word = std::find_if(differing.begin(), differing.end(), [](quint64 bits) { return bits != 0; });
    if (word == differing.end()) {
        sortInPlace([](const SortEntry& a, const SortEntry& b) { return a.wholeLess(b); });
        return;
    }
    const std::size_t w = std::size_t(word - differing.begin());
    const int shift = 56 - std::countl_zero(*word) / 8 * 8;
    const auto byteOf = [&](const SortEntry& entry) { return std::size_t(entry.prefix[w] >> shift) & 0xFF; };

    std::array<std::size_t, 257> starts {};
    for (const SortEntry& entry : from)
        ++starts[byteOf(entry) + 1];
    for (std::size_t b = 1; b < starts.size(); ++b)
        starts[b] += starts[b - 1];
    std::array<std::size_t, 256> next;
    std::copy(starts.begin(), starts.end() - 1, next.begin());
    const std::span<SortEntry> to = inScratch ? entries : scratch;
    for (const SortEntry& entry : from)
        to[next[byteOf(entry)]++] = entry;
    for (std::size_t b = 0; b < 256; ++b) {
        if (const std::size_t size = starts[b + 1] - starts[b])
            radixSort(entries.subspan(starts[b], size), scratch.subspan(starts[b], size), !inScratch);
    }
}

// Names as they are found, duplicates included; `sortedList` makes a set of them. Each keeps what sorting
// and pruning need of its text, and a share of the text itself, taken while the text is at hand: in a large
// catalog every further visit to a name is a miss in the cache.
struct FoundNames
{
    std::deque<QString> names;
    std::vector<SortEntry> entries; // of `names`
    std::vector<std::size_t> hashes; // of each entry's name
    bool holdsSurrogate = false;

    void reserve(std::size_t count)
    {
        entries.reserve(count);
        hashes.reserve(count);
    }

    void add(QString name, std::size_t hash)
    {
        holdsSurrogate = holdsSurrogate
            || (!isLowerAsciiName(name)
                && std::any_of(name.begin(), name.end(), [](QChar c) { return c.isSurrogate(); }));
        entries.emplace_back(names.emplace_back(std::move(name)));
        hashes.push_back(hash);
    }

    template <typename Predicate> void eraseIf(Predicate&& erase)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (erase(*entries[i].name, hashes[i]))
                continue;
            entries[kept] = entries[i];
            hashes[kept++] = hashes[i];
        }
        entries.erase(entries.begin() + std::ptrdiff_t(kept), entries.end());
        hashes.resize(kept);
    }
};

struct HostSets
{
    FoundNames blocked;
    FoundNames allowed;
    // Whether any name was blocked, including those that never become match domains.
    bool blockedAny = false;

    // `hash` is the hash of the normalised name.
    void add(QString normalized, std::size_t hash, bool isAllowed)
    {
        blockedAny |= !isAllowed;
        if (isMatchDomainName(normalized))
            (isAllowed ? allowed : blocked).add(std::move(normalized), hash);
    }
};

// Fetches every cache line of `bytes` bytes from `data` on.
void prefetchRange(const void* data, std::size_t bytes)
{
    constexpr std::size_t kLine = 64;
    const auto* first = static_cast<const char*>(data);
    for (std::size_t offset = 0; offset < bytes; offset += kLine)
        __builtin_prefetch(first + offset);
}

// The domain of a deny policy, normalised and without the wildcard, with what the active policies say of it.
struct DenyDomain
{
    QString name;
    std::size_t hash;
    std::optional<bool> verdict;
};

// The domain of every deny policy, active or not.
std::vector<DenyDomain> denyDomains(const QList<HostnamePolicy>& policies, const PolicyIndex& active)
{
    std::vector<DenyDomain> domains;
    for (const HostnamePolicy& policy : policies) {
        if (policy.effect != policy_values::kDeny)
            continue;
        QString domain = normalizedHostName(policy.pattern);
        if (domain == kAnyHost)
            continue;
        if (domain.startsWith(kWildcardPrefix))
            domain.remove(0, kWildcardPrefix.size());
        if (domain.isEmpty())
            continue;
        const auto [verdict, hash] = active.hashedVerdict(domain);
        domains.push_back({std::move(domain), hash, verdict});
    }
    return domains;
}

// The first vendor in catalog order to list each of a few watched names, noted as the catalog goes by.
class FirstListings final
{
public:
    void watch(const QString& name) { m_first[name]; }

    // Notes `vendor` as listing `name`, and returns the first vendor that did; null when it is not watched.
    const AiVendor* list(const HashedName& name, const AiVendor& vendor)
    {
        const AiVendor** first = m_first.find(name);
        if (!first)
            return nullptr;
        if (!*first)
            *first = &vendor;
        return *first;
    }

    // Of `name` and its parent domains, all watched, the longest that a vendor listed: its first vendor.
    const AiVendor* ownerOf(QStringView name) const
    {
        const AiVendor* owner = nullptr;
        const auto note = [&](const HashedName& listed) {
            if (const auto* first = m_first.find(listed); first && *first)
                owner = *first;
        };
        // Parent domains come shortest first, so the last one noted is the longest.
        const std::size_t hash = forEachHashedDotSuffix(name, note);
        note({name, hash});
        return owner;
    }

private:
    FilteredNameMap<const AiVendor*> m_first;
};

// One run over one catalog and one policy list, with the active policies indexed.
class Evaluator final
{
public:
    // Adds every catalog host to `sets`. A host that no pattern decides is allowed when an allow policy
    // names the main domain of the first vendor listing it. Only the names whose owner can allow are
    // looked up, so a large catalog is read once, in order, without an index of every host.
    Evaluator(const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies, const QString& userId,
        const QDateTime& now, HostSets& sets)
        : m_vendors(vendors)
        , m_active(activePolicies(policies, now, userId))
        , m_denyDomains(denyDomains(policies, m_active))
    {
        m_fallbackAllows.reserve(vendors.size());
        // Every name that may be blocked: the catalog's hosts, its conditional hosts, the deny domains.
        qsizetype blockable = qsizetype(m_denyDomains.size());
        constexpr qsizetype kDomainsAhead = 8;
        for (qsizetype v = 0; v < vendors.size(); ++v) {
            if (v + kDomainsAhead < vendors.size())
                __builtin_prefetch(vendors[v + kDomainsAhead].mainDomain.constData());
            const AiVendor& vendor = vendors[v];
            m_fallbackAllows.push_back(m_active.fallbackAllows(vendor.mainDomain));
            blockable += vendor.hosts.size();
            if (vendor.conditionalHosts) {
                m_conditionalVendors.push_back(&vendor);
                for (const QStringList& hosts : *vendor.conditionalHosts)
                    blockable += hosts.size();
            }
        }
        sets.blocked.reserve(std::size_t(blockable));
        watchOwnersThatAllow();

        // In a large catalog the names outgrow the cache: each host's text is fetched a few hosts before
        // it is read, and its header, which the found names write when they share the text.
        struct Listing
        {
            const QString* host;
            const AiVendor* vendor;
        };
        constexpr std::size_t kAhead = 8;
        std::array<Listing, kAhead> ahead;
        std::size_t read = 0;
        const auto take = [&](const Listing& listing) {
            QString name = normalizedHostName(*listing.host);
            const auto [verdict, hash] = m_active.hashedVerdict(name);
            const AiVendor* first = m_firstListings.list({name, hash}, *listing.vendor);
            sets.add(std::move(name), hash, allows(verdict, [&] { return first; }));
        };
        constexpr qsizetype kVendorsAhead = 4;
        for (qsizetype v = 0; v < vendors.size(); ++v) {
            if (v + kVendorsAhead < vendors.size()) {
                const QList<QString>& hosts = vendors[v + kVendorsAhead].hosts;
                prefetchRange(hosts.constData(), std::size_t(hosts.size()) * sizeof(QString));
            }
            for (const QString& host : vendors[v].hosts) {
                if (read >= kAhead)
                    take(ahead[read % kAhead]);
                prefetchRange(host.constData(), std::size_t(host.size()) * sizeof(QChar));
                if (const auto* header = const_cast<QString&>(host).data_ptr().d_ptr())
                    __builtin_prefetch(header, 1);
                ahead[read++ % kAhead] = {&host, &vendors[v]};
            }
        }
        for (std::size_t next = read > kAhead ? read - kAhead : 0; next < read; ++next)
            take(ahead[next % kAhead]);
    }

    // The deny domains the active policies and the fallback leave blocked.
    void addDenyDomains(HostSets& sets) const
    {
        for (const DenyDomain& domain : m_denyDomains) {
            if (!allows(domain.verdict, [&] { return m_firstListings.ownerOf(domain.name); }))
                sets.add(domain.name, domain.hash, false);
        }
    }

    // Hosts of switched-on conditional entries, with the listing vendor's main domain as the fallback.
    void addConditionalHosts(const OrganizationSettings& settings, HostSets& sets) const
    {
        for (const AiVendor* vendor : m_conditionalVendors) {
            for (auto it = vendor->conditionalHosts->begin(); it != vendor->conditionalHosts->end(); ++it) {
                if (!settings.isOn(it.key()))
                    continue;
                for (const QString& host : it.value()) {
                    QString name = normalizedHostName(host);
                    const auto [verdict, hash] = m_active.hashedVerdict(name);
                    sets.add(std::move(name), hash, allows(verdict, [&] { return vendor; }));
                }
            }
        }
    }

private:
    // The names whose owner can make a fallback allow: the hosts of the vendors whose own fallback allows,
    // and each deny domain no pattern decides with its parent domains. Any other host that no pattern
    // decides is listed first by a vendor whose fallback blocks.
    void watchOwnersThatAllow()
    {
        if (std::find(m_fallbackAllows.begin(), m_fallbackAllows.end(), true) == m_fallbackAllows.end())
            return;
        for (qsizetype v = 0; v < m_vendors.size(); ++v) {
            if (!m_fallbackAllows[std::size_t(v)])
                continue;
            for (const QString& host : m_vendors[v].hosts) {
                if (QString name = normalizedHostName(host); !name.isEmpty() && !m_active.verdict(name))
                    m_firstListings.watch(name);
            }
        }
        for (const DenyDomain& domain : m_denyDomains) {
            if (domain.verdict)
                continue;
            m_firstListings.watch(domain.name);
            forEachDotSuffix(domain.name, [&](QStringView parent) { m_firstListings.watch(parent.toString()); });
        }
    }

    // `fallbackVendor` gives a vendor of the catalog or null; it is asked only when no pattern decides.
    template <typename FallbackVendor> bool allows(std::optional<bool> verdict, FallbackVendor&& fallbackVendor) const
    {
        if (verdict)
            return *verdict;
        const AiVendor* vendor = fallbackVendor();
        return vendor && m_fallbackAllows[std::size_t(vendor - m_vendors.constData())];
    }

    const QList<AiVendor>& m_vendors;
    PolicyIndex m_active;
    std::vector<DenyDomain> m_denyDomains;
    std::vector<bool> m_fallbackAllows; // by catalog position
    // The vendors with conditional hosts, so that adding those hosts does not walk the catalog again.
    std::vector<const AiVendor*> m_conditionalVendors;
    FirstListings m_firstListings;
};

// The names in ascending order without duplicates, moved out of `found`.
QStringList sortedList(FoundNames& found)
{
    QStringList list;
    list.reserve(qsizetype(found.entries.size()));
    // With surrogates, UTF-16 unit order is not scalar order: the slower comparison decides.
    if (found.holdsSurrogate) {
        std::vector<QString*> names;
        names.reserve(found.entries.size());
        for (const SortEntry& entry : found.entries)
            names.push_back(entry.name);
        std::sort(names.begin(), names.end(), [](const QString* a, const QString* b) { return scalarLess(*a, *b); });
        for (QString* name : names) {
            if (list.isEmpty() || *name != list.constLast())
                list.append(std::move(*name));
        }
        return list;
    }
    // Sorting small entries that point at the names moves 40 bytes per step and keeps the names in place.
    const std::span<SortEntry> entries = found.entries;
    const auto scratch = std::make_unique_for_overwrite<SortEntry[]>(entries.size());
    radixSort(entries, {scratch.get(), entries.size()});
    // In sorted order the names are read all over their store: fetch a few ahead.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + kAhead < entries.size())
            __builtin_prefetch(entries[i + kAhead].name);
        // Only names with the prefix of the one before can repeat the last name taken.
        if (i == 0 || entries[i - 1].prefix != entries[i].prefix || *entries[i].name != list.constLast())
            list.append(std::move(*entries[i].name));
    }
    return list;
}

// The parent domains of the allowed hosts, lower-cased: a blocked name among them would take the allowed
// host into the tunnel with it.
class ParentsOfAllowed final
{
public:
    template <typename Names> explicit ParentsOfAllowed(const Names& allowed)
    {
        for (const QString& host : allowed) {
            QStringView lowered = host;
            if (!isLowerAsciiName(host))
                lowered = m_loweredCopies.emplace_back(host.toLower());
            forEachDotSuffix(lowered, [&](QStringView parent) { m_parents.insert(parent); });
        }
        for (const QStringView parent : m_parents)
            m_hashes.set(hashBit(NameHash()(parent)));
    }

    bool isEmpty() const { return m_parents.empty(); }

    bool contains(const QString& name) const
    {
        const QString lowered = isLowerAsciiName(name) ? name : name.toLower();
        return containsLowered(lowered, NameHash()(lowered));
    }
    // The same for a name that lower-casing leaves unchanged, as every normalised name, and its hash.
    bool containsLowered(const QString& name, std::size_t hash) const
    {
        // A bit per hash of the parents, so that most blocked names skip the set without reading the name.
        return m_hashes.test(hashBit(hash)) && m_parents.contains(HashedName {name, hash});
    }

private:
    // Lower-cased copies are made only for names that need one; views point into the names or these.
    std::deque<QString> m_loweredCopies;
    std::unordered_set<QStringView, NameHash, std::equal_to<>> m_parents;
    HashBits m_hashes;
};

} // namespace

bool isPolicyUnexpired(const HostnamePolicy& policy, const QDateTime& now)
{
    if (!policy.expiresAt || policy.expiresAt->isEmpty())
        return true;
    const auto expiry = rfc3339::parse(*policy.expiresAt, rfc3339::Fraction::allowed);
    return expiry && *expiry > now;
}

bool isActiveAccessGate(const HostnamePolicy& policy, const QDateTime& now, const QString& userId)
{
    return policy.type == policy_values::kAccessGate && isPolicyUnexpired(policy, now)
        && (policy.managedUserIds.isEmpty() || policy.managedUserIds.contains(userId));
}

QList<HostnamePolicy> activePolicies(const QList<HostnamePolicy>& policies, const QDateTime& now, const QString& userId)
{
    QList<HostnamePolicy> active;
    std::copy_if(policies.begin(), policies.end(), std::back_inserter(active),
        [&](const HostnamePolicy& policy) { return isActiveAccessGate(policy, now, userId); });
    return active;
}

bool hostMatchesPattern(const QString& pattern, const QString& host)
{
    const QString p = normalizedHostName(pattern);
    const QString h = normalizedHostName(host);
    if (p.isEmpty() || h.isEmpty())
        return false;
    if (p == kAnyHost)
        return true;
    if (p.startsWith(kWildcardPrefix)) {
        const QStringView domain = QStringView(p).sliced(kWildcardPrefix.size());
        return !domain.isEmpty() && isNameOrSubdomain(h, domain);
    }
    return h == p;
}

std::optional<bool> policyVerdict(const QList<HostnamePolicy>& matched)
{
    Effects effects;
    for (const HostnamePolicy& policy : matched)
        effects |= Effects::of(policy);
    return effects.verdict();
}

bool hostVerdict(const QString& host, const std::optional<QString>& fallbackDomain, const QList<HostnamePolicy>& active)
{
    const PolicyIndex index(active);
    if (const auto verdict = index.verdict(normalizedHostName(host)))
        return *verdict;
    return fallbackDomain && index.fallbackAllows(*fallbackDomain);
}

QStringList blockedHostSet(
    const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies, const QString& userId, const QDateTime& now)
{
    HostSets sets;
    const Evaluator evaluator(vendors, policies, userId, now, sets);
    evaluator.addDenyDomains(sets);
    return sortedList(sets.blocked);
}

QStringList allowedHostSet(
    const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies, const QString& userId, const QDateTime& now)
{
    HostSets sets;
    const Evaluator evaluator(vendors, policies, userId, now, sets);
    return sortedList(sets.allowed);
}

QStringList pruneMatchDomains(const QStringList& blocked, const QStringList& allowed)
{
    const ParentsOfAllowed parents(allowed);
    if (parents.isEmpty())
        return blocked;
    QStringList kept;
    kept.reserve(blocked.size());
    std::copy_if(blocked.begin(), blocked.end(), std::back_inserter(kept),
        [&](const QString& name) { return !parents.contains(name); });
    return kept;
}

PolicyEvaluation computeBlockedHosts(const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies,
    const QDateTime& now, DefaultsSuite* suite, const OrganizationSettings& settings)
{
    // No record holds an id of the local user, so only policies not limited to users (or listing the
    // empty id) take part.
    HostSets sets;
    const Evaluator evaluator(vendors, policies, QString(), now, sets);
    evaluator.addDenyDomains(sets);
    if (sets.blockedAny)
        evaluator.addConditionalHosts(settings, sets);
    if (const ParentsOfAllowed parents(sets.allowed.names); !parents.isEmpty())
        sets.blocked.eraseIf(
            [&](const QString& name, std::size_t hash) { return parents.containsLowered(name, hash); });
    QStringList matchDomains = sortedList(sets.blocked);
    const bool stored = suite && suite->setStringList(suite_keys::kMatchDomains, matchDomains);
    return {vendors, policies, std::move(matchDomains), settings, stored};
}

} // namespace vantrel
