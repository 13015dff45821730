#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace vantrel {

// A shared cancellation flag. Copies observe the same flag. Callbacks registered with `onCancel` run
// once, on the thread that cancels; a callback registered after cancellation runs at once.
// A default-constructed token can never be cancelled.
class CancelToken final
{
public:
    CancelToken() = default;

    static CancelToken create();

    bool isCancelled() const;
    void cancel() const;

    // Returns an id for `removeCallback`; 0 when the token cannot be cancelled or already was.
    quint64 onCancel(std::function<void()> callback) const;
    void removeCallback(quint64 id) const;

    // Copies of one token compare equal.
    bool operator==(const CancelToken&) const = default;

private:
    struct State;
    explicit CancelToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};

} // namespace vantrel
