/*
 * Finds the distribution's display name in os-release files. The first file that opens decides:
 * its lines are searched for the preferred key, then for the plain one, and a fixed name is the
 * last resort. The second path is tried only when the first cannot be opened.
 */
#include "platform/os_release/os_release.h"

#include <QDir>
#include <QFile>

namespace vantrel {

namespace {

// Far more than any distribution writes; a larger file is not read further.
constexpr qint64 kMaxFileSize = 64 * 1024;

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(kMaxFileSize);
}

// Single quotes keep backslashes as they are. Inside double quotes a backslash yields the
// character after it, so "a\"b" becomes a"b, and a trailing one stays. A lone quote is returned
// unchanged.
QByteArray unquoted(QByteArrayView value)
{
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.sliced(1, value.size() - 2).toByteArray();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return value.toByteArray();
    QByteArray text;
    const QByteArrayView inner = value.sliced(1, value.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size())
            ++i;
        text.append(inner[i]);
    }
    return text;
}

} // namespace

std::optional<QString> osReleaseValue(const QByteArray& contents, QStringView key)
{
    // With the equals sign included, NAME matches neither NAME_X= nor, as the match is at the
    // line's start, PRETTY_NAME=.
    const QByteArray prefix = key.toUtf8() + '=';
    for (const QByteArray& line : contents.split('\n')) {
        const QByteArrayView trimmed = QByteArrayView(line).trimmed();
        if (!trimmed.startsWith(prefix))
            continue;
        // Trimmed again after unquoting, so a quoted value of blanks counts as empty.
        const QString value = QString::fromUtf8(unquoted(trimmed.sliced(prefix.size()))).trimmed();
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

QString distributionName(const QString& root)
{
    const QDir base(root);
    // Relative paths, because QDir::filePath would return an absolute one without the root.
    for (const char* path : {"etc/os-release", "usr/lib/os-release"}) {
        const auto contents = readFile(base.filePath(QLatin1String(path)));
        if (!contents)
            continue;
        if (auto name = osReleaseValue(*contents, u"PRETTY_NAME"))
            return *std::move(name);
        return osReleaseValue(*contents, u"NAME").value_or(QStringLiteral("Linux"));
    }
    return QStringLiteral("Linux");
}

} // namespace vantrel
