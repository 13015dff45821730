#include "core/vendor_host_index.h"

namespace vantrel {

VendorHostIndex::VendorHostIndex(const QList<AiVendor>& vendors)
{
    for (const AiVendor& vendor : vendors) {
        for (const QString& host : vendor.hosts) {
            QString name = normalizedHostName(host);
            if (!name.isEmpty())
                m_byHost.try_emplace(std::move(name), &vendor); // the first vendor listing a host keeps it
        }
    }
}

const AiVendor* VendorHostIndex::owner(QStringView host) const
{
    const QString name = normalizedHostName(host);
    if (name.isEmpty())
        return nullptr;
    if (const auto it = m_byHost.find(QStringView(name)); it != m_byHost.end())
        return it->second;
    // Parent domains come longest first, so the first one found is the owner.
    const AiVendor* found = nullptr;
    forEachDotSuffix(name, [&](QStringView parent) {
        if (found)
            return;
        if (const auto it = m_byHost.find(parent); it != m_byHost.end())
            found = it->second;
    });
    return found;
}

} // namespace vantrel
