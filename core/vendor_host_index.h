#pragma once

#include "core/ai_vendor.h"
#include "core/host_names.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace vantrel {

// The catalog's hosts by normalised name, so that the owner of a host costs one lookup per label instead
// of a walk over every vendor host. Holds pointers into `vendors`, which must outlive the index.
class VendorHostIndex final
{
public:
    explicit VendorHostIndex(const QList<AiVendor>& vendors);

    // Built host by host instead, by a caller that reads each name once for work of its own: room for
    // `hosts` hosts, then for each host in catalog order its normalised name, then `add` with its hash.
    explicit VendorHostIndex(qsizetype hosts);
    // `host` normalised; the text stays valid as long as the index.
    const QString& normalizedName(const QString& host);
    // Adds `name` (from `normalizedName`) listed by `vendor`, and returns its owner: the first vendor that
    // listed it, null for an empty name.
    const AiVendor* add(const QString& name, std::size_t hash, const AiVendor& vendor);
    // Starts loading the slot `add` will look at first for a name with this hash: in a large catalog the
    // table outgrows the cache, and a load started a few names ahead is done by the time it is needed.
    void prefetch(std::size_t hash) const { __builtin_prefetch(&m_slots[slotOf(hash)]); }

    // The vendor whose host is the longest of those equal to the normalised `host` or a parent domain of
    // it; on equal length the first in catalog order. Null when there is none.
    const AiVendor* owner(const QString& host) const { return ownerOfName(normalizedHostName(host)); }
    // The same for a name that is already normalised.
    const AiVendor* ownerOfName(QStringView name) const;
    // The same for `nameAt(position)`, without a lookup.
    const AiVendor* ownerAt(qsizetype position) const { return m_hosts[std::size_t(position)].owner; }

    // Every host of every vendor, normalised, in catalog order.
    qsizetype size() const { return qsizetype(m_hosts.size()); }
    const QString& nameAt(qsizetype position) const { return *m_hosts[std::size_t(position)].name; }

private:
    struct Host
    {
        const QString* name; // the catalog's own text when it is normalised already, else a copy below
        const AiVendor* owner;
    };
    // An open-addressed table of positions in `m_hosts`: one flat array instead of a node per host. Half of a
    // name's hash tells most other names apart without reading them.
    struct Slot
    {
        std::uint32_t hashTag = 0;
        std::int32_t position = -1;
    };

    const Slot* find(const HashedName& name) const;
    std::size_t slotOf(std::size_t hash) const { return (hash * 0x9E3779B97F4A7C15ULL) >> m_shift; }
    static std::uint32_t tagOf(std::size_t hash) { return std::uint32_t(hash >> 32); }

    std::vector<Host> m_hosts;
    std::deque<QString> m_normalizedCopies; // stable addresses for the few names that needed a change
    std::vector<Slot> m_slots;
    int m_shift = 64;
};

} // namespace vantrel
