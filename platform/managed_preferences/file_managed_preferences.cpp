#include "platform/managed_preferences/file_managed_preferences.h"

#include "platform/posix/unique_fd.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantrel {

namespace {

// The file's bytes when it may be trusted; none otherwise. Ownership and mode are checked on the open
// descriptor, so the file that is read is the file that was checked.
std::optional<QByteArray> readTrustedFile(const QString& path, uid_t owner, qint64 maxSize)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != owner
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || info.st_size > maxSize)
        return std::nullopt;

    // Read one byte past the limit so that a file that grew after the check is refused too.
    QByteArray bytes(maxSize + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        total += n;
    }
    if (total > maxSize)
        return std::nullopt;
    bytes.truncate(total);
    return bytes;
}

} // namespace

FileManagedPreferences::FileManagedPreferences(QString path, uid_t owner)
    : m_path(std::move(path))
    , m_owner(owner)
{ }

void FileManagedPreferences::synchronize()
{
    m_values = {};
    const auto bytes = readTrustedFile(m_path, m_owner, kMaxFileSize);
    if (!bytes)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (document.isObject())
        m_values = document.object();
}

bool FileManagedPreferences::isForced(const QString& key) const
{
    return m_values.contains(key);
}

std::optional<QJsonValue> FileManagedPreferences::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace vantrel
