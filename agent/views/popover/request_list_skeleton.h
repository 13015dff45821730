#pragma once

#include "agent/views/animation.h"

#include <QWidget>

namespace vantrel {

// Grey placeholder rows that pulse while the first page of requests loads; still at 0.7 opacity when the
// user asked for less motion.
class RequestListSkeleton : public QWidget
{
    Q_OBJECT

public:
    // The height of one row, which is the height of a request's row at its lowest.
    static constexpr int kRowHeight = 12 + 38 + 12;

    explicit RequestListSkeleton(int rows, QWidget* parent = nullptr);

    // The opacity the rows are drawn at now.
    double opacity() const;
    // The widths of the title and summary bars of the row at `seed`.
    static std::pair<double, double> barWidths(int seed);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_rows;
    PhaseAnimator m_pulse;
};

} // namespace vantrel
