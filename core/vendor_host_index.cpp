#include "core/vendor_host_index.h"

namespace vantrel {

VendorHostIndex::VendorHostIndex(const QList<AiVendor>& vendors)
{
    qsizetype count = 0;
    for (const AiVendor& vendor : vendors)
        count += vendor.hosts.size();
    m_names.reserve(count);
    m_byHost.reserve(std::size_t(count));
    for (const AiVendor& vendor : vendors) {
        for (const QString& host : vendor.hosts) {
            const QString& name = m_names.emplace_back(normalizedHostName(host));
            if (!name.isEmpty())
                m_byHost.try_emplace(name, &vendor); // the first vendor listing a host keeps it
        }
    }
}

const AiVendor* VendorHostIndex::ownerOfName(QStringView name) const
{
    if (name.isEmpty())
        return nullptr;
    if (const auto it = m_byHost.find(name); it != m_byHost.end())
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
