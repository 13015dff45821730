#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace vantrel::test {

// The permission bits of `path` itself (a symlink is not followed); 0 when there is nothing there.
inline unsigned fileModeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace vantrel::test
