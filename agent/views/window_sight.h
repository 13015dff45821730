#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

class QWidget;
class QWindow;

namespace vantrel {

// Whether a view can be seen at all: shown, and its window exposed, not minimised and not covered whole by
// other windows. Endless animations follow it, so that nothing is drawn that nobody can see.
class WindowSight : public QObject
{
    Q_OBJECT

public:
    static WindowSight& shared();

    bool canSee(const QWidget* view) const;

    // The window system's word that `window` is covered whole by other windows, or no longer.
    void setCovered(QWindow* window, bool covered);

signals:
    // Some window's sight changed; followers ask again.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowSight();

    QSet<const QWindow*> m_covered;
};

} // namespace vantrel
