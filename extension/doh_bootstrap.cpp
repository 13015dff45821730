/*
 * Tells whether a raw address is in the bootstrap tables, picking the table by the address's
 * length.
 */
#include "extension/doh_bootstrap.h"

#include <algorithm>

namespace vantrel {

namespace {

template <std::size_t N, std::size_t Count>
bool contains(const std::array<std::array<std::uint8_t, N>, Count>& table, Bytes address)
{
    // Compares as many bytes as an entry has, so the caller must have checked the address's
    // length.
    return std::any_of(table.begin(), table.end(),
        [&](const auto& entry) { return std::equal(entry.begin(), entry.end(), address.begin()); });
}

} // namespace

bool isDoHBootstrapAddress(Bytes address)
{
    if (address.size() == 4)
        return contains(dohBootstrapIPv4, address);
    if (address.size() == 16)
        return contains(dohBootstrapIPv6, address);
    return false;
}

} // namespace vantrel
