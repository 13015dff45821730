#pragma once

#include <QWidget>

namespace vantrel {

// The mark beside the product name in the brand font, on one line. In a narrow space the name shrinks
// to 70 % of its size before it is cut short.
class BrandWordmark : public QWidget
{
    Q_OBJECT

public:
    BrandWordmark(double titleSize, double markSize, double spacing, QWidget* parent = nullptr);

    struct TextFit
    {
        double scale = 1;
        bool truncated = false;

        bool operator==(const TextFit&) const = default;
    };
    static constexpr double kMinimumScale = 0.7;
    static TextFit fitText(double available, double ideal);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;
    double idealTextWidth() const;

    double m_titleSize;
    double m_markSize;
    double m_spacing;
    QString m_title;
};

// Applied to every wordmark the agent shows. On this platform it leaves the wordmark as it is: no
// gesture, layout or state.
struct AppResetTapModifier final
{
    static BrandWordmark* apply(BrandWordmark* wordmark) { return wordmark; }
};

} // namespace vantrel
