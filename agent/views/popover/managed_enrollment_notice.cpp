/*
 * Turns a phase of the managed enrollment into a title and message and shows them in a banner. The
 * phase comes in through the binding, once when it is made and again at each
 * `managedEnrollmentChanged`. `setPhase` compares the derived text with the one on display and
 * replaces the banner only when they differ.
 */
#include "agent/views/popover/managed_enrollment_notice.h"

#include "agent/session/app_session.h"
#include "agent/session/platform_texts.h"
#include "agent/views/popover/notice_banner.h"

#include <QVBoxLayout>

namespace vantrel {

std::optional<ManagedEnrollmentNoticeText> managedEnrollmentNoticeText(const ManagedEnrollmentCoordinator::Phase& phase)
{
    const QString title = ManagedEnrollmentNotice::tr("Your organization’s setup didn’t finish");
    using Case = ManagedEnrollmentCoordinator::Phase::Case;
    switch (phase.kind()) {
    case Case::incomplete:
        // Any gap other than the name gets the text for a missing identity.
        if (phase.gap() == ManagedConfigGap::name)
            return ManagedEnrollmentNoticeText {title, platformText(PlatformText::managedMissingName)};
        return ManagedEnrollmentNoticeText {title, platformText(PlatformText::managedMissingIdentity)};
    case Case::failed:
        return ManagedEnrollmentNoticeText {title, phase.message()};
    case Case::idle:
    case Case::enrolling:
    case Case::waitingForNetwork:
        break;
    }
    return std::nullopt;
}

ManagedEnrollmentNotice::ManagedEnrollmentNotice(ManagedEnrollmentCoordinator::Phase phase, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setPhase(phase);
}

void ManagedEnrollmentNotice::setPhase(const ManagedEnrollmentCoordinator::Phase& phase)
{
    auto text = managedEnrollmentNoticeText(phase);
    // The banner is tested too because the constructor's first call may find both texts empty and
    // so equal; it must still go on to `hide()`.
    if (m_banner && text == m_text)
        return;
    m_text = std::move(text);
    // Deleted at once, not later, so the old banner has left the layout before a new one is added.
    delete m_banner;
    m_banner = nullptr;
    if (m_text) {
        m_banner = new NoticeBanner(m_text->title, m_text->message);
        layout()->addWidget(m_banner);
    }
    // Shown by its parent's layout once placed; showing a widget without parent would open a window.
    if (!m_text)
        hide();
    else if (!isWindow())
        show();
}

void bindManagedEnrollmentNotice(ManagedEnrollmentNotice& notice, AppSession& session)
{
    const auto refresh = [&notice, &session] { notice.setPhase(session.managedEnrollment().phase()); };
    // With the notice as context object, the connection ends when the notice is destroyed.
    QObject::connect(&session, &AppSession::managedEnrollmentChanged, &notice, refresh);
    refresh();
}

} // namespace vantrel
