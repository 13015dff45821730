/*
 * Keeps the tunnel configuration in a single JSON file. Nothing is cached, so each load reads the
 * disk, and both loading and saving insist on an acceptable folder before touching the file.
 */
#include "extension/vpn_configuration.h"

#include "core/kit/json.h"
#include "core/kit/paths.h"
#include "extension/state_folder.h"
#include "platform/files/atomic_file.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vantrel {

VPNConfigurationStore::VPNConfigurationStore(QString path)
    : m_path(std::move(path))
{ }

QString VPNConfigurationStore::defaultPath()
{
    return paths::daemonStateDir() + u"/vpn-configuration.json"_s;
}

std::optional<VPNConfiguration> VPNConfigurationStore::load() const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!files::isSafeFolder(folder, files::FolderAccess::othersMayRead))
        return std::nullopt;
    const auto bytes = files::readFile(m_path);
    // A missing file and one that does not decode look the same to the caller: no configuration.
    return bytes ? json::decode<VPNConfiguration>(*bytes) : std::nullopt;
}

bool VPNConfigurationStore::save(const VPNConfiguration& configuration) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // The folder is checked even after it was created successfully, since it may have existed
    // before with other permissions.
    if (!files::makeFolders(folder, kStateFolderMode, 0755)
        || !files::isSafeFolder(folder, files::FolderAccess::othersMayRead))
        return false;
    return files::writeFileAtomically(m_path, json::serialize(configuration.toJson()), 0600);
}

bool VPNConfigurationStore::remove() const
{
    // A file that is already gone counts as removed, so repeating the call succeeds.
    return !QFile::exists(m_path) || QFile::remove(m_path);
}

} // namespace vantrel
