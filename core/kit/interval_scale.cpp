/*
 * Shortens intervals by a factor read from the environment on first use, so changing the variable
 * later has no effect on the running process.
 */
#include "core/kit/interval_scale.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace vantrel {

double intervalScale()
{
    static const double scale = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("VANTREL_INTERVAL_SCALE").toDouble(&ok);
        return ok && value > 0 && value <= 1 ? value : 1.0;
    }();
    return scale;
}

std::chrono::milliseconds scaledInterval(std::chrono::milliseconds interval)
{
    // At a scale of 0.01, 30000 ms become 300, while 20 ms round to 0 and are raised to 1.
    const auto scaled = std::llround(double(interval.count()) * intervalScale());
    return std::chrono::milliseconds(std::max<long long>(scaled, 1));
}

} // namespace vantrel
