/*
 * Decides which host names are blocked for a user at a given moment. Names are normalised,
 * policies are narrowed to the active ones, and those matching a host give its verdict, with the
 * owning vendor's main domain as a second chance. computeBlockedHosts joins the steps: it builds a
 * blocked and an allowed set, adds conditional hosts, removes blocked names that would cover
 * allowed ones, and sorts the rest. The time and user id are passed in, so equal inputs give equal
 * results.
 */
#pragma once

// A plain transcription of the evaluation rules, one policy and one catalog host at a time, with no
// index. The randomized test holds the indexed evaluation to it.

#include "core/ai_vendor.h"
#include "core/hostname_policy.h"
#include "core/kit/rfc3339.h"
#include "core/organization_settings.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace vantrel::oracle {

// The form resolvers are asked for: the ASCII (IDNA) form of each label that has one, and a trailing dot
// dropped unless the name is the root or "*." or ends in an empty label.
inline QString resolverForm(const QString& lowered)
{
    QStringList labels = lowered.split(u'.');
    for (QString& label : labels) {
        const QByteArray ace = QUrl::toAce(label);
        // toAce returns nothing for a label it cannot convert, such as one too long for DNS, and
        // the label is then kept as it was.
        if (!ace.isEmpty())
            label = QString::fromLatin1(ace);
    }
    QString name = labels.join(u'.');
    // One dot at most is dropped: "a.b." becomes "a.b", while "a.." stays whole.
    if (name.endsWith(u'.') && name != QStringLiteral(".") && name != QStringLiteral("*.")
        && !name.endsWith(QStringLiteral("..")))
        name.chop(1);
    return name;
}

// Trimming comes first so that a dot followed by white space still counts as trailing: " BÜ.Com. "
// becomes "xn--b-eha.com".
inline QString normalize(const QString& text)
{
    return resolverForm(text.trimmed().toLower());
}

inline bool isPolicyUnexpired(const HostnamePolicy& policy, const QDateTime& now)
{
    // Only a missing or truly empty expiry means no end. A single space goes on to the parser, is
    // refused, and so counts as expired.
    if (!policy.expiresAt || policy.expiresAt->isEmpty())
        return true;
    auto expiry = rfc3339::parse(*policy.expiresAt, rfc3339::Fraction::allowed);
    if (!expiry)
        expiry = rfc3339::parse(*policy.expiresAt, rfc3339::Fraction::rejected);
    if (!expiry)
        return false;
    // The comparison is strict, so a policy that expires exactly now is no longer in force.
    return *expiry > now;
}

inline bool isActiveAccessGate(const HostnamePolicy& policy, const QDateTime& now, const QString& userId)
{
    if (policy.type != QStringLiteral("access-gate"))
        return false;
    if (!oracle::isPolicyUnexpired(policy, now))
        return false;
    // An empty list applies to everyone. A list holding only an empty id is not empty, and applies
    // only when userId is empty too.
    if (policy.managedUserIds.isEmpty())
        return true;
    for (const QString& id : policy.managedUserIds) {
        if (id == userId)
            return true;
    }
    return false;
}

inline QList<HostnamePolicy> activePolicies(
    const QList<HostnamePolicy>& policies, const QDateTime& now, const QString& userId)
{
    QList<HostnamePolicy> active;
    for (const HostnamePolicy& policy : policies) {
        if (oracle::isActiveAccessGate(policy, now, userId))
            active.append(policy);
    }
    return active;
}

inline bool hostMatchesPattern(const QString& pattern, const QString& host)
{
    const QString p = normalize(pattern);
    const QString h = normalize(host);
    if (p.isEmpty() || h.isEmpty())
        return false;
    if (p == QStringLiteral("*"))
        return true;
    // "*.b.com" matches "b.com" itself and "a.b.com", but not "ab.com", because the suffix is
    // compared with its leading dot. A bare "*." keeps its dot in normalize and matches nothing.
    if (p.startsWith(QStringLiteral("*."))) {
        const QString d = p.mid(2);
        if (d.isEmpty())
            return false;
        if (h == d)
            return true;
        return h.endsWith(QStringLiteral(".") + d);
    }
    return h == p;
}

// One deny outweighs any number of allows, whatever their order. Effects are compared exactly, so
// "Deny" or "block" decides nothing, and a list of only such policies gives nullopt, which sends
// hostVerdict on to its fallback.
inline std::optional<bool> policyVerdict(const QList<HostnamePolicy>& matched)
{
    if (matched.isEmpty())
        return std::nullopt;
    for (const HostnamePolicy& policy : matched) {
        if (policy.effect == QStringLiteral("deny"))
            return false;
    }
    for (const HostnamePolicy& policy : matched) {
        if (policy.effect == QStringLiteral("allow"))
            return true;
    }
    return std::nullopt;
}

// True means allowed. Policies matching the host decide first, then those whose pattern equals the
// fallback domain; a host that neither step settles is blocked.
inline bool hostVerdict(
    const QString& host, const std::optional<QString>& fallbackDomain, const QList<HostnamePolicy>& active)
{
    QList<HostnamePolicy> matched;
    for (const HostnamePolicy& policy : active) {
        if (oracle::hostMatchesPattern(policy.pattern, host))
            matched.append(policy);
    }
    if (const auto v = oracle::policyVerdict(matched))
        return *v;
    if (!fallbackDomain)
        return false;
    const QString f = resolverForm(fallbackDomain->toLower());
    QList<HostnamePolicy> equal;
    for (const HostnamePolicy& policy : active) {
        // This is equality, not pattern matching: for a fallback of "a.com", neither "*" nor
        // "*.a.com" counts. The fallback is lower-cased but not trimmed, unlike the pattern.
        if (normalize(policy.pattern) == f)
            equal.append(policy);
    }
    return oracle::policyVerdict(equal).value_or(false);
}

inline std::optional<AiVendor> vendorOwningHost(const QList<AiVendor>& vendors, const QString& host)
{
    const QString h = normalize(host);
    if (h.isEmpty())
        return std::nullopt;
    std::optional<AiVendor> kept;
    qsizetype keptLength = -1;
    for (const AiVendor& vendor : vendors) {
        for (const QString& vendorHost : vendor.hosts) {
            const QString v = normalize(vendorHost);
            if (v.isEmpty())
                continue;
            // The longest owning name wins: for "x.chat.ai", "chat.ai" with 7 characters beats
            // "ai" with 2. As the comparison is strict, the earlier vendor keeps the host on a
            // tie.
            if ((h == v || h.endsWith(QStringLiteral(".") + v)) && v.size() > keptLength) {
                kept = vendor;
                keptLength = v.size();
            }
        }
    }
    return kept;
}

inline std::optional<QString> fallbackOf(const std::optional<AiVendor>& owner)
{
    return owner ? std::optional(owner->mainDomain) : std::nullopt;
}

// The names a set step adds. Where the rules add the lower-cased text, the evaluation adds the normalised
// name and never an empty name or the root; `any` records that something was added before that filter.
struct NameSet
{
    QSet<QString> names;
    bool any = false;

    void add(const QString& name)
    {
        any = true;
        if (!name.isEmpty() && name != QStringLiteral("."))
            names.insert(name);
    }
};

inline NameSet blockedHostSet(
    const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies, const QString& userId, const QDateTime& now)
{
    // The qualifier matters: argument-dependent lookup through HostnamePolicy could otherwise also
    // find the evaluation's function of the same name.
    const QList<HostnamePolicy> active = oracle::activePolicies(policies, now, userId);
    NameSet blocked;
    for (const AiVendor& vendor : vendors) {
        for (const QString& host : vendor.hosts) {
            if (!oracle::hostVerdict(host, fallbackOf(oracle::vendorOwningHost(vendors, host)), active))
                blocked.add(normalize(host));
        }
    }
    // This walks all policies, not just the active ones, which serve only for the verdict. An
    // expired deny on a name that no vendor owns and no active policy allows therefore still adds
    // that name.
    for (const HostnamePolicy& policy : policies) {
        if (policy.effect != QStringLiteral("deny"))
            continue;
        QString d = normalize(policy.pattern);
        if (d.isEmpty() || d == QStringLiteral("*"))
            continue;
        // A wildcard contributes its base name, so "*.b.com" adds "b.com"; a bare "*" names no
        // host and was skipped above.
        if (d.startsWith(QStringLiteral("*."))) {
            d = d.mid(2);
            if (d.isEmpty())
                continue;
        }
        if (!oracle::hostVerdict(d, fallbackOf(oracle::vendorOwningHost(vendors, d)), active))
            blocked.add(d);
    }
    return blocked;
}

inline NameSet allowedHostSet(
    const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies, const QString& userId, const QDateTime& now)
{
    const QList<HostnamePolicy> active = oracle::activePolicies(policies, now, userId);
    NameSet allowed;
    for (const AiVendor& vendor : vendors) {
        for (const QString& host : vendor.hosts) {
            if (oracle::hostVerdict(host, fallbackOf(oracle::vendorOwningHost(vendors, host)), active))
                allowed.add(normalize(host));
        }
    }
    return allowed;
}

inline QStringList pruneMatchDomains(const QStringList& blocked, const QStringList& allowed)
{
    QStringList lowered;
    for (const QString& a : allowed)
        lowered.append(a.toLower());
    QStringList kept;
    for (const QString& b : blocked) {
        const QString lb = b.toLower();
        bool dropped = false;
        for (const QString& a : lowered) {
            // A match domain covers its subdomains, so blocking "b.com" would also block an
            // allowed "a.b.com", and "b.com" is dropped. A blocked "c.b.com" stays, and so does a
            // name found in both lists.
            if (a != lb && a.endsWith(QStringLiteral(".") + lb))
                dropped = true;
        }
        if (!dropped)
            kept.append(b);
    }
    return kept;
}

inline QStringList sorted(QStringList names)
{
    // Comparing UCS-4 orders by code point. QString's own comparison goes by UTF-16 unit, which
    // would put U+10000, stored as surrogates, before U+FF43.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return names;
}

inline QStringList computeBlockedHosts(const QList<AiVendor>& vendors, const QList<HostnamePolicy>& policies,
    const QDateTime& now, const OrganizationSettings& settings, const QString& userId)
{
    NameSet blocked = oracle::blockedHostSet(vendors, policies, userId, now);
    NameSet allowed = oracle::allowedHostSet(vendors, policies, userId, now);
    // Conditional hosts are considered only if something was blocked, even when that name was then
    // filtered out as empty or the root.
    if (blocked.any) {
        const QList<HostnamePolicy> active = oracle::activePolicies(policies, now, userId);
        for (const AiVendor& vendor : vendors) {
            if (!vendor.conditionalHosts)
                continue;
            QStringList collected;
            for (auto it = vendor.conditionalHosts->begin(); it != vendor.conditionalHosts->end(); ++it) {
                // A flag that is absent counts as off, just like one set to false.
                if (settings.flags.contains(it.key()) && settings.flags.value(it.key()) == true) {
                    for (const QString& host : it.value())
                        collected.append(normalize(host));
                }
            }
            for (const QString& h : collected) {
                // The fallback is this vendor's main domain and not that of the host's owner, so a
                // name may end up in both sets.
                if (oracle::hostVerdict(h, vendor.mainDomain, active))
                    allowed.add(h);
                else
                    blocked.add(h);
            }
        }
    }
    return sorted(oracle::pruneMatchDomains(blocked.names.values(), allowed.names.values()));
}

} // namespace vantrel::oracle
