#pragma once

#include <QObject>

class QWidget;

namespace vantrel {

// The pointing hand over a control while it is enabled, the ordinary pointer while it is disabled. The
// cursor belongs to the widget, so leaving, hiding or deleting it restores the pointer by itself.
class PointerCursor : public QObject
{
    Q_OBJECT

public:
    static void apply(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PointerCursor(QWidget* widget);
    static void update(QWidget* widget);
};

} // namespace vantrel
