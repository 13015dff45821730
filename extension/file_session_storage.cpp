/*
 * Stores a device session as one JSON file and checks its folder again before each read, write or
 * removal, as owner and mode can change between calls. Saving an empty session turns into a
 * removal, so an empty one is never written. Loading gives none alike for a refused folder, an
 * unreadable file and bytes that do not decode.
 */
#include "extension/file_session_storage.h"

#include "core/kit/json.h"
#include "core/kit/paths.h"
#include "core/message_coding.h"
#include "extension/state_folder.h"
#include "platform/files/atomic_file.h"

#include <QFile>
#include <QFileInfo>

namespace vantrel {

namespace {

constexpr unsigned kFolderMode = 0700;
constexpr unsigned kFileMode = 0600;

} // namespace

FileSessionStorage::FileSessionStorage(QString url)
    : m_url(std::move(url))
{ }

QString FileSessionStorage::sessionFileURL()
{
    return paths::daemonStateDir() + QStringLiteral("/Vantrel/device-session.json");
}

QString FileSessionStorage::folder() const
{
    return QFileInfo(m_url).absolutePath();
}

bool FileSessionStorage::isFolderSafe() const
{
    return files::isSafeFolder(folder(), files::FolderAccess::ownerOnly);
}

std::optional<StoredDeviceSession> FileSessionStorage::load()
{
    if (!isFolderSafe())
        return std::nullopt;
    const auto bytes = files::readFile(m_url);
    return bytes ? json::decode<StoredDeviceSession>(*bytes) : std::nullopt;
}

bool FileSessionStorage::save(const StoredDeviceSession& session)
{
    if (session.isEmpty()) {
        clear();
        return true;
    }
    const QByteArray bytes = encodeMessage(session);
    // An empty encoding counts as a failure here, before the stored file is touched.
    if (bytes.isEmpty())
        return false;
    // Checked after creation, as a folder that was already there may have another owner or a wider
    // mode.
    if (!files::makeFolders(folder(), kFolderMode, kStateFolderMode) || !isFolderSafe())
        return false;
    // A session saved after a refresh is the only copy of tokens the service has already rotated.
    return files::writeFileAtomically(m_url, bytes, kFileMode, files::Flush::afterRename);
}

void FileSessionStorage::clear()
{
    if (isFolderSafe())
        QFile::remove(m_url);
}

} // namespace vantrel
