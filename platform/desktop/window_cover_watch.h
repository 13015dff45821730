#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>
#include <memory>

class QWindow;

namespace vantrel {

// Tells when one of the application's windows is covered whole by other windows, or no longer. A window
// system that composites every window never covers one; neither then does this watch.
class WindowCoverWatch
{
public:
    using Report = std::function<void(QWindow* window, bool covered)>;

    virtual ~WindowCoverWatch() = default;

    // The watch for the platform the application runs on; none where it cannot tell.
    static std::unique_ptr<WindowCoverWatch> forPlatform(Report report);
};

} // namespace vantrel
