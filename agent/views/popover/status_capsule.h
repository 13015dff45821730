#pragma once

#include "agent/views/animation.h"
#include "agent/views/popover/design_tokens.h"

#include <QWidget>

namespace vantrel {

// A capsule holding a symbol, or a dot, and a short text in one of the named colours, filled with that
// colour at 12 %: the protection card's linked seal and status pill. A new content cross-fades in.
class StatusCapsule : public QWidget
{
    Q_OBJECT

public:
    struct Content
    {
        QString symbol; // a dot when empty
        QString text;
        BrandColor color = BrandColor::InkMuted;

        bool operator==(const Content&) const = default;
    };

    explicit StatusCapsule(Content content, QWidget* parent = nullptr);

    const Content& content() const { return m_to; }
    void setContent(Content content);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintContent(QPainter& painter, const Content& content, const QColor& color, double opacity) const;

    Content m_from;
    Content m_to;
    AnimatedValue m_progress {1};
};

} // namespace vantrel
