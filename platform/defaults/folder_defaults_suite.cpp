/*
 * Keeps each key's value in a file of its own within one folder. Opening checks the folder once;
 * after that each read and store turns its key into a path, and a rejected key ends there. String
 * lists are encoded to bytes and take the same route as plain data.
 */
#include "platform/defaults/folder_defaults_suite.h"

#include "platform/defaults/string_list_coding.h"
#include "platform/files/atomic_file.h"

#include <QDir>

#include <sys/stat.h>

namespace vantrel {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

} // namespace

FolderDefaultsSuite::FolderDefaultsSuite(QString folder)
    : m_folder(std::move(folder))
{ }

std::shared_ptr<FolderDefaultsSuite> FolderDefaultsSuite::open(const QString& folder)
{
    // A relative path would change meaning with the working directory.
    if (!QDir::isAbsolutePath(folder))
        return nullptr;
    if (!files::makeFolders(folder, kFolderMode, kFolderMode)
        || !files::isSafeFolder(folder, files::FolderAccess::ownerOnly))
        return nullptr;
    // make_shared cannot reach the private constructor.
    return std::shared_ptr<FolderDefaultsSuite>(new FolderDefaultsSuite(QDir::cleanPath(folder)));
}

QString FolderDefaultsSuite::pathOf(const QString& key) const
{
    // Temporary files start with a dot, so a key never names one.
    if (key.isEmpty() || key.startsWith(QLatin1Char('.')) || key.contains(QLatin1Char('/')) || key.contains(QChar(0)))
        return {};
    // In folder /a the key "theme" becomes /a/theme, while "../b" was refused above.
    return m_folder + QLatin1Char('/') + key;
}

std::optional<QByteArray> FolderDefaultsSuite::data(const QString& key) const
{
    const QString path = pathOf(key);
    if (path.isEmpty())
        return std::nullopt;
    return files::readFile(path);
}

bool FolderDefaultsSuite::setData(const QString& key, const QByteArray& value)
{
    const QString path = pathOf(key);
    if (path.isEmpty())
        return false;
    return files::writeFileAtomically(path, value, kFileMode);
}

std::optional<QStringList> FolderDefaultsSuite::stringList(const QString& key) const
{
    const auto bytes = data(key);
    // The bytes may have been stored by setData and not be a list, so decoding can also give none.
    return bytes ? decodeStringList(*bytes) : std::nullopt;
}

bool FolderDefaultsSuite::setStringList(const QString& key, const QStringList& value)
{
    return setData(key, encodeStringList(value));
}

} // namespace vantrel
