#pragma once

#include <QStringList>
#include <QWidget>

namespace vantrel {

// A row of equal segments, one of them chosen, as a filter above a list.
class SegmentedPicker : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedPicker(QStringList titles, QWidget* parent = nullptr);

    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    QRectF segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    // The user picked a segment; the owner decides whether it becomes current.
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList m_titles;
    int m_current = 0;
};

} // namespace vantrel
