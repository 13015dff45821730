#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vantrel {

// The value of `key` in an os-release file: KEY=value lines, the value bare or in single or double quotes
// (backslash escapes inside double quotes), comments and malformed lines skipped. None when the key is
// absent or its value empty.
std::optional<QString> osReleaseValue(const QByteArray& contents, QStringView key);

// The distribution's name as os-release(5) gives it: PRETTY_NAME, else NAME, from /etc/os-release, else
// /usr/lib/os-release; "Linux" when neither names it, as the format defines. `root` prefixes both paths;
// tests point it at a folder of fixture files.
QString distributionName(const QString& root = QStringLiteral("/"));

} // namespace vantrel
