#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <vector>

namespace vantrel {

// Places its items left to right at their ideal sizes and starts a new row when the next item would pass
// the right edge. Rows are packed from the top; nothing is centred or justified.
class FlowLayout : public QLayout
{
    Q_OBJECT

public:
    struct Arrangement
    {
        std::vector<QPointF> positions;
        double usedWidth = 0;
        double totalHeight = 0;
    };

    // `spacing` is both the gap between neighbours of a row and the gap between rows.
    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    static Arrangement arrange(const std::vector<QSizeF>& idealSizes, double maxWidth, double spacing);

    double flowSpacing() const { return m_spacing; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> idealSizes() const;
    Arrangement arrangeWithin(double width) const;

    double m_spacing;
    QList<QLayoutItem*> m_items;
};

} // namespace vantrel
