#pragma once

#include "core/ai_vendor.h"
#include "core/host_names.h"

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

    // Every host of every vendor, normalised, in catalog order.
    const QStringList& names() const { return m_names; }

private:
    QStringList m_names;
    NameMap<const AiVendor*> m_byHost;
};

} // namespace vantrel
