#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vantrel {

// A host name or pattern as it is compared, matched and handed to the split DNS: white space and new lines
// trimmed from both ends, lower-cased, then `asciiHostName`. An inner space stays part of the name.
QString normalizedHostName(const QString& text);
// Whether `normalizedHostName` returns `text` unchanged, told without copying it.
bool isNormalizedHostName(QStringView text);

// The form resolvers are asked for, of a lower-cased name or pattern: each international label in its
// ASCII (IDNA) form, and no trailing dot after the last label of a fully qualified name. A label that has no
// ASCII form ("*", an over-long label, a character no host name holds) stays as it is, so that a name
// holding one is kept out of the resolver configuration later instead of matching some other name.
QString asciiHostName(QString lowered);

// Whether `name` is ASCII without upper-case letters, so lower-casing it would return it unchanged.
bool isLowerAsciiName(QStringView name);

// Calls `visit` with each part of `name` that follows a dot, longest first: "a.b.c" gives "b.c", then "c".
// A name ends with "." + d exactly when d is one of these parts.
template <typename Visit> void forEachDotSuffix(QStringView name, Visit&& visit)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == u'.')
            visit(name.mid(i + 1));
    }
}

// Whether `name` is `domain` or a name under it: "a.b" is under "b", "ab" is not.
inline bool isNameOrSubdomain(QStringView name, QStringView domain)
{
    return name == domain
        || (name.size() > domain.size() && name.endsWith(domain) && name[name.size() - domain.size() - 1] == u'.');
}

// A name with its hash already known, for lookups in the maps below.
struct HashedName
{
    QStringView name;
    std::size_t hash;
};

inline bool operator==(QStringView key, const HashedName& lookup)
{
    return key == lookup.name;
}
inline bool operator==(const HashedName& lookup, QStringView key)
{
    return key == lookup.name;
}

// FNV-1a run from the last unit to the first, so that one pass over a name yields the hash of every
// part that follows a dot as well; lookups of a host and all its parent domains then read it once.
constexpr std::size_t kNameHashSeed = 0xcbf29ce484222325ULL;
inline std::size_t nameHashStep(std::size_t hash, QChar unit)
{
    return (hash ^ unit.unicode()) * 0x100000001b3ULL;
}

// Calls `visit` with each part of `name` that follows a dot and its hash, shortest first, and returns the
// hash of the whole name.
template <typename Visit> std::size_t forEachHashedDotSuffix(QStringView name, Visit&& visit)
{
    std::size_t hash = kNameHashSeed;
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == u'.')
            visit(HashedName {name.sliced(i + 1), hash});
        hash = nameHashStep(hash, name[i]);
    }
    return hash;
}

// Hashing that lets maps keyed by QString answer lookups by QStringView or HashedName without a copy.
struct NameHash
{
    using is_transparent = void;
    std::size_t operator()(QStringView name) const noexcept
    {
        std::size_t hash = kNameHashSeed;
        for (qsizetype i = name.size() - 1; i >= 0; --i)
            hash = nameHashStep(hash, name[i]);
        return hash;
    }
    std::size_t operator()(const HashedName& name) const noexcept { return name.hash; }
};

template <typename T> using NameMap = std::unordered_map<QString, T, NameHash, std::equal_to<>>;
using NameSet = std::unordered_set<QString, NameHash, std::equal_to<>>;

} // namespace vantrel
