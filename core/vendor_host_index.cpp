/*
 * Finds which vendor owns a host name, using a fixed-size hash table with linear probing over a
 * flat list of hosts. Construction normalises and adds the hosts in catalog order; a lookup then
 * tries the dotted parents of a name and the name itself.
 */
#include "core/vendor_host_index.h"

#include <bit>

namespace vantrel {

VendorHostIndex::VendorHostIndex(const QList<AiVendor>& vendors)
    : VendorHostIndex([&] {
        qsizetype count = 0;
        for (const AiVendor& vendor : vendors)
            count += vendor.hosts.size();
        return count;
    }())
{
    for (const AiVendor& vendor : vendors) {
        for (const QString& host : vendor.hosts) {
            const QString& name = normalizedName(host);
            add(name, NameHash()(name), vendor);
        }
    }
}

VendorHostIndex::VendorHostIndex(qsizetype hosts)
{
    m_hosts.reserve(std::size_t(hosts));
    // At most half full, so probes stay short.
    const std::size_t capacity = std::bit_ceil(std::size_t(hosts) * 2 + 2);
    m_slots.resize(capacity);
    // For 3 hosts the capacity is 3 * 2 + 2 = 8, so the shift is 64 - 3 = 61 and slotOf keeps the
    // top three bits, 0 to 7. The + 2 keeps the shift at 63 or less even for no hosts; shifting by
    // 64 would be undefined.
    m_shift = 64 - std::countr_zero(capacity);
}

const QString& VendorHostIndex::normalizedName(const QString& host)
{
    // Told apart without a copy: sharing a catalog name writes to its reference count.
    if (isNormalizedHostName(host))
        return host;
    return m_normalizedCopies.emplace_back(normalizedHostName(host));
}

const AiVendor* VendorHostIndex::add(const QString& name, std::size_t hash, const AiVendor& vendor)
{
    const AiVendor* owner = nullptr;
    if (!name.isEmpty()) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = slotOf(hash);
        // An empty slot ends the probe. The table does not grow, so a caller must not add more
        // names than it announced.
        while (m_slots[i].position >= 0
            && (m_slots[i].hashTag != tagOf(hash) || *m_hosts[std::size_t(m_slots[i].position)].name != name))
            i = (i + 1) & mask;
        if (m_slots[i].position >= 0)
            owner = m_hosts[std::size_t(m_slots[i].position)].owner; // the first vendor listing a host keeps it
        else {
            m_slots[i] = {tagOf(hash), std::int32_t(m_hosts.size())};
            owner = &vendor;
        }
    }
    // Duplicates and empty names get an entry too, which keeps positions in step with the catalog.
    // The slot above took its position from the size before this push.
    m_hosts.push_back({&name, owner});
    return owner;
}

const VendorHostIndex::Slot* VendorHostIndex::find(const HashedName& name) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = slotOf(name.hash); m_slots[i].position >= 0; i = (i + 1) & mask) {
        if (m_slots[i].hashTag == tagOf(name.hash) && *m_hosts[std::size_t(m_slots[i].position)].name == name.name)
            return &m_slots[i];
    }
    return nullptr;
}

const AiVendor* VendorHostIndex::ownerOfName(QStringView name) const
{
    if (name.isEmpty())
        return nullptr;
    // Parent domains come shortest first, so the last one found is the longest.
    const AiVendor* found = nullptr;
    const std::size_t hash = forEachHashedDotSuffix(name, [&](const HashedName& parent) {
        if (const Slot* slot = find(parent))
            found = m_hosts[std::size_t(slot->position)].owner;
    });
    // An exact match wins over a parent: with both "example.com" and "api.example.com" listed,
    // "api.example.com" gives the owner of the latter.
    if (const Slot* slot = find({name, hash}))
        return m_hosts[std::size_t(slot->position)].owner;
    return found;
}

} // namespace vantrel
