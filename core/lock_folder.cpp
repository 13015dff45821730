#include "core/lock_folder.h"

#include "core/kit/locked_box.h"
#include "core/kit/paths.h"

#include <optional>

namespace vantrel {

namespace {

LockedBox<std::optional<QString>>& chosenFolder()
{
    static LockedBox<std::optional<QString>> folder;
    return folder;
}

} // namespace

void setLockFolder(QString folder)
{
    chosenFolder().set(std::move(folder));
}

QString lockFolder()
{
    // Not value_or: the session's folder is looked up only when it is needed, as the daemon has no session.
    if (std::optional<QString> folder = chosenFolder().get())
        return *std::move(folder);
    return paths::userRuntimeDir();
}

} // namespace vantrel
