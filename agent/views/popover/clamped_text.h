#pragma once

#include "agent/views/popover/design_tokens.h"

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QWidget>

namespace vantrel {

// Text in a named colour that wraps onto at most `maxLines` lines and ends the last one with an ellipsis
// when the text goes on. Its height follows from the width.
class ClampedText : public QWidget
{
    Q_OBJECT

public:
    ClampedText(const QFont& font, BrandColor color, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The lines as drawn at `width`, the last one elided when the text does not fit.
    QStringList linesFor(double width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    BrandColor m_color;
    int m_maxLines;
};

} // namespace vantrel
