#include "core/shared_suite.h"

#include "core/kit/locked_box.h"
#include "core/kit/paths.h"

namespace vantrel {

namespace {

struct SuiteLocation
{
    QString folder;
    FolderDefaultsSuite::Visibility visibility = FolderDefaultsSuite::Visibility::ownerOnly;
};

LockedBox<std::optional<SuiteLocation>>& suiteLocation()
{
    static LockedBox<std::optional<SuiteLocation>> location;
    return location;
}

} // namespace

void setSharedSuiteFolder(QString folder, FolderDefaultsSuite::Visibility visibility)
{
    suiteLocation().set(SuiteLocation {std::move(folder), visibility});
}

std::shared_ptr<DefaultsSuite> openSharedSuite()
{
    const auto location = suiteLocation().get().value_or(
        SuiteLocation {paths::userSuiteDir(), FolderDefaultsSuite::Visibility::ownerOnly});
    return FolderDefaultsSuite::open(location.folder, location.visibility);
}

} // namespace vantrel
