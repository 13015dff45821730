#include "agent/views/popover/popover_root.h"

#include "agent/session/app_session.h"
#include "agent/session/managed_enrollment_coordinator.h"
#include "agent/views/app_scenes.h"
#include "agent/views/popover/link_conflict_notice.h"

#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// PLACEHOLDER: stands in for a view still being built elsewhere.
std::unique_ptr<QWidget> placeholder(const QString& name)
{
    auto label = std::make_unique<QLabel>(QStringLiteral("[%1]").arg(name));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

PopoverChildren liveChildren(AppSession& session)
{
    return {
        [&session] {
            auto notice = std::make_unique<LinkConflictNotice>();
            bindLinkConflictNotice(*notice, session);
            return notice;
        },
        [] { return placeholder(QStringLiteral("ProtectionCard")); },
        [] { return placeholder(QStringLiteral("RequestsSection")); },
        [](std::function<void()>) { return placeholder(QStringLiteral("RequestAccessView")); },
        [] { return placeholder(QStringLiteral("ManagedSetupProgress")); },
        [] { return placeholder(QStringLiteral("ManagedEnrollmentNotice")); },
    };
}

} // namespace

PopoverInputs popoverInputs(const AppSession& session)
{
    return {session.isLinked(), session.managedEnrollment().isProvisioning(), session.linkConflict(),
        session.statusMessage()};
}

PopoverRoot::PopoverRoot(AppSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_content(new ContentView(liveChildren(session), popoverInputs(session)))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);

    const auto refresh = [this] { m_content->setInputs(popoverInputs(m_session)); };
    for (const auto signal : {&AppSession::isLinkedChanged, &AppSession::managedEnrollmentChanged,
             &AppSession::linkConflictChanged, &AppSession::statusMessageChanged})
        connect(&m_session, signal, this, refresh);
    connect(m_content, &ContentView::continueSetupRequested, this, [this] {
        window()->hide();
        AppScenes::shared().openWindow(AppScenes::kOnboardingWindow);
    });
}

void PopoverRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_session.popoverOpened();
}

void PopoverRoot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_session.setIsPopoverVisible(false);
}

} // namespace vantrel
