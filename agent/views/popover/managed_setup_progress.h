#pragma once

#include "agent/session/managed_enrollment_coordinator.h"

#include <QWidget>

namespace vantrel {

class AppSession;
class BrandLabel;

// The line under the title: waiting for the network, or the administrator's set-up under way.
QString managedSetupDetail(const ManagedEnrollmentCoordinator::Phase& phase);

// Fills the popover while the administrator's configuration enrolls this computer: a spinner, the title
// and what is happening.
class ManagedSetupProgress : public QWidget
{
    Q_OBJECT

public:
    explicit ManagedSetupProgress(
        ManagedEnrollmentCoordinator::Phase phase = ManagedEnrollmentCoordinator::Phase::enrolling(),
        QWidget* parent = nullptr);

    void setPhase(const ManagedEnrollmentCoordinator::Phase& phase);

private:
    BrandLabel* m_detail;
};

// Follows `AppSession::managedEnrollment()`'s phase. The session outlives the view.
void bindManagedSetupProgress(ManagedSetupProgress& progress, AppSession& session);

} // namespace vantrel
