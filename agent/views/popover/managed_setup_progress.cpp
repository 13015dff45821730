/*
 * Builds a centred column of spinner, title and detail line, in which only the detail line and the
 * accessible name change with the phase. The constructor and the binding's refresh both go through
 * `setPhase`, so those two stay in step.
 */
#include "agent/views/popover/managed_setup_progress.h"

#include "agent/session/app_session.h"
#include "agent/session/platform_texts.h"
#include "agent/views/popover/activity_indicator.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_label.h"

#include <QVBoxLayout>

namespace vantrel {

QString managedSetupDetail(const ManagedEnrollmentCoordinator::Phase& phase)
{
    // Every phase but waiting, `idle` and `failed` included, gets the running text; this function
    // does not judge whether the view should be on screen.
    if (phase.kind() == ManagedEnrollmentCoordinator::Phase::Case::waitingForNetwork)
        return platformText(PlatformText::managedSetupWaiting);
    return platformText(PlatformText::managedSetupRunning);
}

ManagedSetupProgress::ManagedSetupProgress(ManagedEnrollmentCoordinator::Phase phase, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    QFont titleFont = systemFont(20, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    auto* title = new BrandLabel(titleFont, BrandColor::Ink, true);
    title->setText(tr("Setting up your organization’s protection"));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_detail = new BrandLabel(systemFont(13), BrandColor::InkMuted, true);
    m_detail->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(title);
    texts->addWidget(m_detail);

    // Constructed with `this`, the column becomes the widget's layout, and the parentless labels,
    // spinner and inner layout added to it end up owned by this widget. The gap is 14 below the
    // spinner but 8 between the two texts.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(
        new ActivityIndicator(ActivityIndicator::Size::regular, BrandColor::InkMuted), 0, Qt::AlignHCenter);
    column->addLayout(texts);

    // Must come after `m_detail` is created, since it writes to that label.
    setPhase(phase);
}

void ManagedSetupProgress::setPhase(const ManagedEnrollmentCoordinator::Phase& phase)
{
    // Set before the accessible name, which reads the text back from the label.
    m_detail->setText(managedSetupDetail(phase));
    // Read as one element: the title, then what is happening.
    setAccessibleName(tr("Setting up your organization’s protection") + QStringLiteral(". ") + m_detail->text());
}

void bindManagedSetupProgress(ManagedSetupProgress& progress, AppSession& session)
{
    const auto refresh = [&progress, &session] { progress.setPhase(session.managedEnrollment().phase()); };
    QObject::connect(&session, &AppSession::managedEnrollmentChanged, &progress, refresh);
    refresh();
}

} // namespace vantrel
