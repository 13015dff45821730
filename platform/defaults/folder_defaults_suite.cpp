#include "platform/defaults/folder_defaults_suite.h"

#include "platform/defaults/string_list_coding.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

mode_t folderMode(FolderDefaultsSuite::Visibility visibility)
{
    return visibility == FolderDefaultsSuite::Visibility::ownerOnly ? 0700 : 0755;
}

mode_t fileMode(FolderDefaultsSuite::Visibility visibility)
{
    return visibility == FolderDefaultsSuite::Visibility::ownerOnly ? 0600 : 0644;
}

int openRetrying(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

std::optional<QByteArray> readAll(int fd)
{
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

// Creates each missing folder of the path with `mode`; the last one gets exactly `mode` whatever the umask.
bool makeFolders(const QString& folder, mode_t mode)
{
    const QString target = QDir::cleanPath(folder);
    QString path;
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), mode) == 0) {
            if (path == target && ::chmod(native.constData(), mode) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool isSafeFolder(const QString& folder)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void syncFolder(const QString& folder)
{
    const int fd = openRetrying(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

FolderDefaultsSuite::FolderDefaultsSuite(QString folder, Visibility visibility)
    : m_folder(std::move(folder))
    , m_visibility(visibility)
{ }

std::shared_ptr<FolderDefaultsSuite> FolderDefaultsSuite::open(const QString& folder, Visibility visibility)
{
    if (!QDir::isAbsolutePath(folder))
        return nullptr;
    if (!makeFolders(folder, folderMode(visibility)) || !isSafeFolder(folder))
        return nullptr;
    return std::shared_ptr<FolderDefaultsSuite>(new FolderDefaultsSuite(QDir::cleanPath(folder), visibility));
}

QString FolderDefaultsSuite::pathOf(const QString& key) const
{
    // Temporary files start with a dot, so a key never names one.
    if (key.isEmpty() || key.startsWith(QLatin1Char('.')) || key.contains(QLatin1Char('/')) || key.contains(QChar(0)))
        return {};
    return m_folder + QLatin1Char('/') + key;
}

std::optional<QByteArray> FolderDefaultsSuite::data(const QString& key) const
{
    const QString path = pathOf(key);
    if (path.isEmpty())
        return std::nullopt;
    const int fd = openRetrying(QFile::encodeName(path), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closer = qScopeGuard([fd] { ::close(fd); });
    return readAll(fd);
}

bool FolderDefaultsSuite::setData(const QString& key, const QByteArray& value)
{
    const QString path = pathOf(key);
    if (path.isEmpty())
        return false;

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(m_folder
            + QStringLiteral("/.%1.%2").arg(key).arg(
                QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        fd = openRetrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode(m_visibility));
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool renamed = false;
    const auto cleanup = qScopeGuard([&] {
        if (fd >= 0)
            ::close(fd);
        if (!renamed)
            ::unlink(temporary.constData());
    });
    // The umask may have narrowed the mode; the file is still empty here.
    if (::fchmod(fd, fileMode(m_visibility)) != 0 || !writeAll(fd, value) || ::fsync(fd) != 0)
        return false;
    const int closing = std::exchange(fd, -1);
    if (::close(closing) != 0)
        return false;
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    renamed = true;
    syncFolder(m_folder);
    return true;
}

std::optional<QStringList> FolderDefaultsSuite::stringList(const QString& key) const
{
    const auto bytes = data(key);
    return bytes ? decodeStringList(*bytes) : std::nullopt;
}

bool FolderDefaultsSuite::setStringList(const QString& key, const QStringList& value)
{
    return setData(key, encodeStringList(value));
}

} // namespace vantrel
