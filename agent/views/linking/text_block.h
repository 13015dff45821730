#pragma once

#include "agent/views/popover/design_tokens.h"

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <optional>

namespace vantrel {

// A text in one of the named colours that wraps onto as many lines as its width needs, with extra space
// between lines. Its height follows from the width; the colour follows the appearance. Centred text wraps
// into lines of even length rather than leaving a lone word on its last line.
class TextBlock : public QWidget
{
    Q_OBJECT

public:
    struct Style
    {
        QFont font;
        BrandColor color = BrandColor::Ink;
        double opacity = 1;
        Qt::Alignment alignment = Qt::AlignHCenter;
        double lineSpacing = 0;
    };

    explicit TextBlock(Style style, QString text = {}, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out into `layout` for `width`; answers the height it takes.
    double layOut(QTextLayout& layout, double width) const;
    // The same with lines `width` long, starting at `left`.
    double layOutLines(QTextLayout& layout, double width, double left) const;
    int lineCount(double width) const;
    double balancedWidth(double width) const;

    Style m_style;
    QString m_text;
    // The last balanced width, with the text and the full width it was found for.
    struct Balance
    {
        QString text;
        double width;
        double balanced;
    };
    mutable std::optional<Balance> m_balance;
};

} // namespace vantrel
