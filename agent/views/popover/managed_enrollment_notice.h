#pragma once

#include "agent/session/managed_enrollment_coordinator.h"

#include <QWidget>

#include <optional>

namespace vantrel {

class AppSession;

// The banner's texts for a phase of the managed enrollment; none while nothing went wrong.
struct ManagedEnrollmentNoticeText
{
    QString title;
    QString message;

    bool operator==(const ManagedEnrollmentNoticeText&) const = default;
};

std::optional<ManagedEnrollmentNoticeText> managedEnrollmentNoticeText(
    const ManagedEnrollmentCoordinator::Phase& phase);

// Tells the user that the organization's set-up did not finish, and why. It hides itself, and so takes
// no space in its parent's layout, in the phases that have nothing to say.
class ManagedEnrollmentNotice : public QWidget
{
    Q_OBJECT

public:
    explicit ManagedEnrollmentNotice(
        ManagedEnrollmentCoordinator::Phase phase = ManagedEnrollmentCoordinator::Phase::idle(),
        QWidget* parent = nullptr);

    void setPhase(const ManagedEnrollmentCoordinator::Phase& phase);

private:
    std::optional<ManagedEnrollmentNoticeText> m_text;
    QWidget* m_banner = nullptr;
};

// Follows `AppSession::managedEnrollment()`'s phase. The session outlives the notice.
void bindManagedEnrollmentNotice(ManagedEnrollmentNotice& notice, AppSession& session);

} // namespace vantrel
