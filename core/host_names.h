#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vantrel {

// A host name or pattern as it is compared: white space and new lines trimmed from both ends, then
// lower-cased. Nothing else changes: a trailing dot or an inner space stays part of the name.
QString normalizedHostName(const QString& text);

// Calls `visit` with each part of `name` that follows a dot, longest first: "a.b.c" gives "b.c", then "c".
// A name ends with "." + d exactly when d is one of these parts.
template <typename Visit> void forEachDotSuffix(QStringView name, Visit&& visit)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == u'.')
            visit(name.mid(i + 1));
    }
}

// Hashing that lets maps keyed by QString answer lookups by QStringView without a copy. The unseeded
// standard hash is several times faster than qHash on short names, which matters with one lookup per label.
struct NameHash
{
    using is_transparent = void;
    std::size_t operator()(QStringView name) const noexcept
    {
        return std::hash<std::u16string_view>()(std::u16string_view(name.utf16(), std::size_t(name.size())));
    }
};

template <typename T> using NameMap = std::unordered_map<QString, T, NameHash, std::equal_to<>>;
using NameSet = std::unordered_set<QString, NameHash, std::equal_to<>>;

} // namespace vantrel
