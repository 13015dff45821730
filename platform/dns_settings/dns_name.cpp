/*
 * Checks names character by character against the length and alphabet limits of resolver
 * configuration, and filters lists with that check.
 */
#include "platform/dns_settings/dns_name.h"

#include "platform/logging/logger.h"

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr qsizetype kMaxNameLength = 253;
constexpr qsizetype kMaxLabelLength = 63;

const Logger& dnsLog()
{
    static const Logger log(u"dns"_s);
    return log;
}

bool isNameCharacter(QChar c)
{
    // Compared by ASCII ranges, since QChar's own letter test admits other scripts.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

} // namespace

bool isValidDnsName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength)
        return false;
    qsizetype labelLength = 0;
    for (const QChar c : name) {
        if (c == u'.') {
            // In "a..b" the second dot finds a length of 0 and fails.
            if (labelLength == 0)
                return false;
            labelLength = 0;
        } else if (!isNameCharacter(c) || ++labelLength > kMaxLabelLength) {
            return false;
        }
    }
    // A trailing dot leaves 0 here, so "corp." fails.
    return labelLength > 0;
}

QStringList validMatchDomains(const QStringList& domains)
{
    // Order and duplicates are kept; the result may be empty.
    QStringList valid;
    valid.reserve(domains.size());
    for (const QString& domain : domains) {
        if (isValidDnsName(domain))
            valid.append(domain);
        else
            dnsLog().error(u"match domain dropped name=%1"_s.arg(domain));
    }
    return valid;
}

} // namespace vantrel
