/*
 * Keeps one process-wide folder choice behind a lock; a suite opened while none is set uses the
 * user's directory, and a later choice affects later opens.
 */
#include "core/shared_suite.h"

#include "core/kit/locked_box.h"
#include "core/kit/paths.h"

namespace vantrel {

namespace {

LockedBox<std::optional<QString>>& suiteFolder()
{
    static LockedBox<std::optional<QString>> folder;
    return folder;
}

} // namespace

void setSharedSuiteFolder(QString folder)
{
    suiteFolder().set(std::move(folder));
}

std::shared_ptr<DefaultsSuite> openSharedSuite()
{
    return FolderDefaultsSuite::open(suiteFolder().get().value_or(paths::userSuiteDir()));
}

} // namespace vantrel
