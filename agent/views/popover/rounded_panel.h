#pragma once

#include "agent/views/animation.h"

#include <QWidget>

namespace vantrel {

// A `Surface` rounded rectangle outlined in `Border`, behind the widgets laid out inside it. While
// highlighted (an input inside has focus) the outline eases to `Brand`.
class RoundedPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RoundedPanel(double cornerRadius, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_cornerRadius;
    AnimatedValue m_highlight {0};
};

} // namespace vantrel
