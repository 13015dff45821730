#pragma once

#include <qcorotask.h>

#include <functional>

namespace vantrel {

// Whether systemd-resolved runs, and when that changes.
class ResolvedPresence
{
public:
    virtual ~ResolvedPresence() = default;

    // Answers whether it runs now; from then on calls `onChange`, on the caller's thread, with each change.
    virtual QCoro::Task<bool> watch(std::function<void(bool running)> onChange) = 0;
};

} // namespace vantrel
