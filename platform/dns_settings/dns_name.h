#pragma once

#include <QStringList>

namespace vantrel {

// A name that can be written into resolver configuration as it stands: labels of 1 to 63 letters, digits,
// hyphens or underscores, joined by single dots, 253 characters at most, no trailing dot.
bool isValidDnsName(const QString& name);

// `domains` without the names that fail `isValidDnsName`; each dropped name is logged at error level.
QStringList validMatchDomains(const QStringList& domains);

} // namespace vantrel
