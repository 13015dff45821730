#include "agent/session/platform_texts.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/managed_enrollment_notice.h"
#include "agent/views/popover/managed_setup_progress.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using Phase = ManagedEnrollmentCoordinator::Phase;

const QString kTitle = QStringLiteral("Your organization’s setup didn’t finish");
const QString kWorking = platformText(PlatformText::managedSetupRunning);
const QString kWaiting = platformText(PlatformText::managedSetupWaiting);

} // namespace

TEST(ManagedEnrollmentNoticeText, ByPhase)
{
    struct Case
    {
        const char* name;
        Phase phase;
        std::optional<ManagedEnrollmentNoticeText> text;
    };
    const Case cases[] = {
        {"missing name", Phase::incomplete(ManagedConfigGap::name),
            ManagedEnrollmentNoticeText {kTitle, platformText(PlatformText::managedMissingName)}},
        {"missing identity", Phase::incomplete(ManagedConfigGap::identity),
            ManagedEnrollmentNoticeText {kTitle, platformText(PlatformText::managedMissingIdentity)}},
        {"failed", Phase::failed(QStringLiteral("The enrollment token has expired.")),
            ManagedEnrollmentNoticeText {kTitle, QStringLiteral("The enrollment token has expired.")}},
        {"idle", Phase::idle(), std::nullopt},
        {"enrolling", Phase::enrolling(), std::nullopt},
        {"waiting", Phase::waitingForNetwork(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(managedEnrollmentNoticeText(c.phase), c.text);
    }
}

TEST(ManagedEnrollmentNoticeView, TakesNoSpaceWhileThereIsNothingToSay)
{
    registerBrandFonts();
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    auto* notice = new ManagedEnrollmentNotice(Phase::idle());
    layout->addWidget(notice);
    parent.resize(340, 200);
    parent.show();
    EXPECT_FALSE(notice->isVisible());

    notice->setPhase(Phase::incomplete(ManagedConfigGap::identity));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_GT(notice->sizeHint().height(), 40);

    notice->setPhase(Phase::enrolling());
    EXPECT_FALSE(notice->isVisible());
}

TEST(ManagedSetupProgressDetail, WaitingForTheNetworkChangesOnlyTheDetail)
{
    EXPECT_EQ(managedSetupDetail(Phase::enrolling()), kWorking);
    EXPECT_EQ(managedSetupDetail(Phase::waitingForNetwork()), kWaiting);
    EXPECT_EQ(managedSetupDetail(Phase::idle()), kWorking);
}
