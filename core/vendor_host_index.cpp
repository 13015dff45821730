#include "core/vendor_host_index.h"

#include <bit>

namespace vantrel {

VendorHostIndex::VendorHostIndex(const QList<AiVendor>& vendors)
{
    qsizetype count = 0;
    for (const AiVendor& vendor : vendors)
        count += vendor.hosts.size();
    m_names.reserve(count);
    m_owners.reserve(std::size_t(count));
    // At most half full, so probes stay short.
    const std::size_t capacity = std::bit_ceil(std::size_t(count) * 2 + 2);
    m_slots.resize(capacity);
    m_shift = 64 - std::countr_zero(capacity);
    const std::size_t mask = capacity - 1;
    for (const AiVendor& vendor : vendors) {
        for (const QString& host : vendor.hosts) {
            const QString& name = m_names.emplace_back(normalizedHostName(host));
            const AiVendor* owner = nullptr;
            if (!name.isEmpty()) {
                const std::size_t hash = NameHash()(name);
                std::size_t i = slotOf(hash);
                while (m_slots[i].position >= 0
                    && (m_slots[i].hash != hash || m_names.at(m_slots[i].position) != name))
                    i = (i + 1) & mask;
                if (m_slots[i].position >= 0)
                    owner = m_owners[std::size_t(m_slots[i].position)]; // the first vendor listing a host keeps it
                else {
                    m_slots[i] = {hash, m_names.size() - 1};
                    owner = &vendor;
                }
            }
            m_owners.push_back(owner);
        }
    }
}

const VendorHostIndex::Slot* VendorHostIndex::find(const HashedName& name) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = slotOf(name.hash); m_slots[i].position >= 0; i = (i + 1) & mask) {
        if (m_slots[i].hash == name.hash && m_names.at(m_slots[i].position) == name.name)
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
            found = m_owners[std::size_t(slot->position)];
    });
    if (const Slot* slot = find({name, hash}))
        return m_owners[std::size_t(slot->position)];
    return found;
}

} // namespace vantrel
