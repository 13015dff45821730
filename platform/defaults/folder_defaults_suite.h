#pragma once

#include "platform/defaults/defaults_suite.h"

#include <QString>

#include <memory>

namespace vantrel {

// A suite kept as a folder with one file per key, private to its owner (folder 0700, files 0600). Each store
// writes a new file beside the old one and renames it into place, so readers see the old or the new value
// and another process's keys survive.
class FolderDefaultsSuite final : public DefaultsSuite
{
public:
    // Creates the folder (and missing parents) when needed. Null when it cannot be created, or when it is
    // a symlink, not a folder, not owned by the effective user, or open to group or others.
    static std::shared_ptr<FolderDefaultsSuite> open(const QString& folder);

    std::optional<QByteArray> data(const QString& key) const override;
    bool setData(const QString& key, const QByteArray& value) override;
    std::optional<QStringList> stringList(const QString& key) const override;
    bool setStringList(const QString& key, const QStringList& value) override;

    const QString& folder() const { return m_folder; }

private:
    explicit FolderDefaultsSuite(QString folder);

    // The file of `key`; empty for a key that is not a plain file name.
    QString pathOf(const QString& key) const;

    QString m_folder;
};

} // namespace vantrel
