#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files that another process or a later run reads, and the folders that hold them.
namespace vantrel::files {

// Creates each missing folder of `folder`: the parents with `parentMode`, the folder
// itself with exactly `mode` whatever the umask. A folder that exists keeps its mode.
bool makeFolders(const QString& folder, unsigned mode, unsigned parentMode);

enum class FolderAccess {
    // Group and others may read the folder but not write to it.
    othersMayRead,
    // Group and others have no access at all.
    ownerOnly,
};

// True for a real folder (not a symlink) owned by the effective user whose mode allows `access` and no more.
bool isSafeFolder(const QString& folder, FolderAccess access);

// When `writeFileAtomically` makes the new content reach the disk.
enum class Flush {
    // Before it is renamed into place: a machine that stops at any point keeps the old content or the new.
    beforeRename,
    // Once it is in place. For content that makes the old worthless the moment it exists (tokens the service
    // has just rotated): a process killed while the disk catches up keeps the new content.
    afterRename,
};

// Replaces `path` with `bytes`. They go to a new file beside it that has `mode` from its creation and are renamed
// into place, reaching the disk before or after that as `flush` says; then the folder itself is flushed. The new
// file's name starts with a dot. A reader sees the old or the new content, never a mixture. False when the new
// content is not in place, which leaves the old file as it was.
bool writeFileAtomically(
    const QString& path, const QByteArray& bytes, unsigned mode, Flush flush = Flush::beforeRename);

// Removes from `folder` the temporaries of `writeFileAtomically` that a process killed mid-write left: regular
// files of the effective user named ".<file name>.<16 hex digits>". Only while nothing writes into the folder.
void removeStaleTemporaries(const QString& folder);

// The whole file; none when it is missing, unreadable or a symlink.
std::optional<QByteArray> readFile(const QString& path);

} // namespace vantrel::files
