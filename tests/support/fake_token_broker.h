/*
 * Gives tests a token broker whose answer is fixed at construction and whose calls leave a trace
 * to read back afterwards.
 */
#pragma once

#include "core/device_token_broker.h"

#include <QList>

namespace vantrel::test {

// Answers every access-token request with `answer` and records what it was asked.
class FakeTokenBroker final : public DeviceTokenBroker
{
public:
    explicit FakeTokenBroker(BrokeredAccess answer)
        : m_answer(std::move(answer))
    { }

    QCoro::Task<BrokeredAccess> accessToken(std::optional<QString> forceRefreshUnlessRotatedFrom) override
    {
        // A null argument is stored too, so the list holds one entry per call, in call order.
        m_requests.append(forceRefreshUnlessRotatedFrom);
        // Copies the member, so the next request still finds it.
        co_return m_answer;
    }

    QCoro::Task<> unlink() override
    {
        ++m_unlinks;
        co_return;
    }

    const QList<std::optional<QString>>& requests() const { return m_requests; }
    int unlinks() const { return m_unlinks; }

private:
    BrokeredAccess m_answer;
    QList<std::optional<QString>> m_requests;
    int m_unlinks = 0;
};

} // namespace vantrel::test
