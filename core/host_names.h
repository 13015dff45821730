#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace vantrel {

// A host name or pattern as it is compared: white space and new lines trimmed from both ends, then
// lower-cased. Nothing else changes: a trailing dot or an inner space stays part of the name.
QString normalizedHostName(QStringView text);

// Calls `visit` with each part of `name` that follows a dot, longest first: "a.b.c" gives "b.c", then "c".
// A name ends with "." + d exactly when d is one of these parts.
template <typename Visit> void forEachDotSuffix(QStringView name, Visit&& visit)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == u'.')
            visit(name.mid(i + 1));
    }
}

// Hashing that lets maps keyed by QString answer lookups by QStringView without a copy.
struct NameHash
{
    using is_transparent = void;
    std::size_t operator()(QStringView name) const noexcept { return qHash(name); }
};

template <typename T> using NameMap = std::unordered_map<QString, T, NameHash, std::equal_to<>>;
using NameSet = std::unordered_set<QString, NameHash, std::equal_to<>>;

} // namespace vantrel
