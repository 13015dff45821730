#pragma once

#include "agent/views/animation.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace vantrel {

// Lays its pages side by side, each the pager's full size, and shows one at a time. Trackpad swipes and
// mouse wheels scroll it and it always comes to rest on a whole page; a mouse drag is reported to its
// owner, which decides the page and sets the drag's offset.
class SplashPager : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kDragMinimumDistance = 12;

    // Takes the pages as its children.
    explicit SplashPager(const QList<QWidget*>& pages, QWidget* parent = nullptr);

    // The page the pager rests on or is moving to.
    int scrolledPage() const;
    void scrollTo(int page, bool animated);
    void setDragOffset(double offset);

    // The lowest height at `width` that every page fits in.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // A mouse drag moved `translation` points to the side since it began.
    void dragChanged(double translation);
    void dragEnded(double translation, double predictedEndTranslation);
    // A swipe or wheel turn of the user's own is coming to rest on `page`, the current one or another.
    void scrolledTo(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Sample
    {
        quint64 time;
        double x;
    };
    struct Drag
    {
        QPointF start;
        bool active = false;
        QList<Sample> samples;
    };

    void placePages();
    double lastPage() const { return double(m_pages.size() - 1); }
    double velocity() const;
    // Ends a free scroll on the nearest page.
    void settle();

    QList<QWidget*> m_pages;
    AnimatedValue m_position {0}; // in pages: 1.5 shows half of the second and half of the third page
    double m_dragOffset = 0;
    std::optional<Drag> m_drag;
    double m_wheelTurn = 0;
    QTimer m_scrollEnd;
};

} // namespace vantrel
