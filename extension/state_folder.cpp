#include "extension/state_folder.h"

#include "core/kit/paths.h"
#include "platform/files/atomic_file.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Gives a folder of this user exactly `mode`; false for anything else at that path.
bool narrowFolder(const QString& folder, mode_t mode)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 07777) == mode || ::chmod(path.constData(), mode) == 0;
}

} // namespace

bool prepareStateFolder()
{
    const QString folder = paths::daemonStateDir();
    if (!files::makeFolders(folder, kStateFolderMode, 0755) || !narrowFolder(folder, kStateFolderMode))
        return false;
    // An earlier version let every user read its suite, which holds the organization's policies.
    const QString suite = paths::daemonSuiteDir();
    return !QFile::exists(suite) || narrowFolder(suite, 0700);
}

} // namespace vantrel
