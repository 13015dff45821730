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
    return chosenFolder().get().value_or(paths::userRuntimeDir());
}

} // namespace vantrel
