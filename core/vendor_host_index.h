#pragma once

#include "core/ai_vendor.h"
#include "core/host_names.h"

#include <vector>

namespace vantrel {

// The catalog's hosts by normalised name, so that the owner of a host costs one lookup per label instead
// of a walk over every vendor host. Holds pointers into `vendors`, which must outlive the index.
class VendorHostIndex final
{
public:
    explicit VendorHostIndex(const QList<AiVendor>& vendors);

    // The vendor whose host is the longest of those equal to the normalised `host` or a parent domain of
    // it; on equal length the first in catalog order. Null when there is none.
    const AiVendor* owner(const QString& host) const { return ownerOfName(normalizedHostName(host)); }
    // The same for a name that is already normalised.
    const AiVendor* ownerOfName(QStringView name) const;
    // The same for `names()[position]`, without a lookup.
    const AiVendor* ownerAt(qsizetype position) const { return m_owners[std::size_t(position)]; }

    // Every host of every vendor, normalised, in catalog order.
    const QStringList& names() const { return m_names; }

private:
    // An open-addressed table of positions in `m_names`: one flat array instead of a node per host.
    struct Slot
    {
        std::size_t hash = 0;
        qsizetype position = -1;
    };

    const Slot* find(const HashedName& name) const;
    std::size_t slotOf(std::size_t hash) const { return (hash * 0x9E3779B97F4A7C15ULL) >> m_shift; }

    QStringList m_names;
    std::vector<const AiVendor*> m_owners; // by position in m_names
    std::vector<Slot> m_slots;
    int m_shift = 64;
};

} // namespace vantrel
