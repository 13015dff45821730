#pragma once

#include "platform/authorization/admin_approval.h"

#include <QStringList>

namespace vantrel {

// Answers every request with `granted` and records the actions it was asked for.
class FakeAdminApproval final : public AdminApproval
{
public:
    explicit FakeAdminApproval(bool granted)
        : m_granted(granted)
    { }

    QCoro::Task<bool> requestApproval(QString actionId) override
    {
        m_requests.append(actionId);
        co_return m_granted;
    }

    void setGranted(bool granted) { m_granted = granted; }
    const QStringList& requests() const { return m_requests; }

private:
    bool m_granted;
    QStringList m_requests;
};

} // namespace vantrel
