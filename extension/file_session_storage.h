#pragma once

#include "core/device_session_storage.h"

#include <QString>

namespace vantrel {

// The daemon's device session: one JSON file, readable and writable by the daemon's user only, in a folder
// that only that user can enter. A folder that is a symlink, belongs to someone else or lets group or
// others in is neither read nor written.
class FileSessionStorage final : public DeviceSessionStorage
{
public:
    explicit FileSessionStorage(QString url);

    // "<daemon state folder>/Vantrel/device-session.json"; builds the path only.
    static QString sessionFileURL();

    const QString& url() const { return m_url; }

    std::optional<StoredDeviceSession> load() override;
    // An empty session removes the file. The folder is created 0700 when missing.
    bool save(const StoredDeviceSession& session) override;
    void clear() override;

private:
    QString folder() const;
    bool isFolderSafe() const;

    QString m_url;
};

} // namespace vantrel
