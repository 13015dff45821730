/*
 * Writes, reads and tidies files so that a reader of a path finds either the old content or the
 * new, never a part. A write fills a randomly named temporary in the target's folder, then renames
 * it over the target. A killed process can leave such a temporary behind; `removeStaleTemporaries`
 * recognises it by the name format that `temporaryName` and `isTemporaryName` share. The folder
 * helpers create a path and check its owner and mode.
 */
#include "platform/files/atomic_file.h"

#include "platform/posix/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::files {

namespace {

UniqueFd openRetrying(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped;
        // empty input succeeds without a write.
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

constexpr int kTemporarySuffixDigits = 16;

QString temporaryName(const QString& fileName)
{
    // For `a.conf` this gives `.a.conf.` and 16 hex digits. The zero padding keeps the suffix
    // length fixed, which `isTemporaryName` counts on.
    return QStringLiteral(".%1.%2").arg(fileName).arg(
        QRandomGenerator::system()->generate64(), kTemporarySuffixDigits, 16, QLatin1Char('0'));
}

bool isTemporaryName(const QByteArray& name)
{
    // `.a.0123456789abcdef` has 19 characters, so the second dot is expected at 19 - 16 - 1 = 2. A
    // smaller index means no file name between the dots, or a name too short to index.
    const qsizetype dot = name.size() - kTemporarySuffixDigits - 1;
    if (dot < 2 || !name.startsWith('.') || name.at(dot) != '.')
        return false;
    for (const char c : name.mid(dot + 1)) {
        if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'f'))
            return false;
    }
    return true;
}

void syncFolder(const QString& folder)
{
    // Makes the rename itself durable. The result is ignored, as the new file is already in place.
    if (const UniqueFd fd = openRetrying(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        ::fsync(fd.get());
}

} // namespace

// An existing entry is accepted as it is, whatever its type, owner or mode, so a caller that
// depends on those must check with `isSafeFolder` afterwards.
bool makeFolders(const QString& folder, unsigned mode, unsigned parentMode)
{
    const QString target = QDir::cleanPath(QDir(folder).absolutePath());
    QString path;
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const bool last = path == target;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), last ? mode : parentMode) == 0) {
            // The umask may have narrowed the mode; nothing is in the folder yet.
            if (last && ::chmod(native.constData(), mode) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool isSafeFolder(const QString& folder, FolderAccess access)
{
    struct stat st
    {
    };
    // lstat does not follow a final symlink, so a link to a suitable folder fails the S_ISDIR
    // test.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // For mode 0755, `othersMayRead` tests 0755 & 0022 = 0 and passes, while `ownerOnly` tests
    // 0755 & 0077 = 0055 and fails.
    const mode_t forbidden = access == FolderAccess::ownerOnly ? mode_t(S_IRWXG | S_IRWXO) : mode_t(S_IWGRP | S_IWOTH);
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & forbidden) == 0;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, unsigned mode, Flush flush)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QByteArray temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        // In the same folder because rename replaces a file atomically only within one filesystem.
        // O_EXCL refuses a name already taken, and the next attempt draws another.
        temporary = QFile::encodeName(folder + QLatin1Char('/') + temporaryName(info.fileName()));
        fd = openRetrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (!fd && errno != EEXIST)
            return false;
    }
    if (!fd)
        return false;

    bool renamed = false;
    const auto cleanup = qScopeGuard([&] {
        if (!renamed)
            ::unlink(temporary.constData());
    });
    // The umask may have narrowed the mode; the file is still empty here.
    if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), bytes))
        return false;
    // Flushing before the rename lets a failure leave the old file untouched; after the rename it
    // is too late to report one, so that result is ignored.
    if (flush == Flush::beforeRename && ::fsync(fd.get()) != 0)
        return false;
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    renamed = true;
    if (flush == Flush::afterRename)
        ::fsync(fd.get());
    fd.reset();
    syncFolder(folder);
    return true;
}

void removeStaleTemporaries(const QString& folder)
{
    const UniqueFd fd = openRetrying(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!fd)
        return;
    // closedir closes the descriptor it was given, while `fd` is still needed for the calls
    // relative to the folder and has its own owner.
    const int copy = ::dup(fd.get());
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    const auto closeListing = qScopeGuard([listing] { ::closedir(listing); });
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        struct stat st
        {
        };
        // The temporary of a write still in progress matches as well, and removing it makes that
        // write's rename fail, so run this when nothing is writing to the folder.
        if (!isTemporaryName(name) || ::fstatat(fd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        ::unlinkat(fd.get(), entry->d_name, 0);
    }
}

// An empty file answers an empty array; none means that the file could not be opened or read, and
// bytes read before an error are dropped.
std::optional<QByteArray> readFile(const QString& path)
{
    const UniqueFd fd = openRetrying(QFile::encodeName(path), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (!fd)
        return std::nullopt;
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

} // namespace vantrel::files
