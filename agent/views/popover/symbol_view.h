#pragma once

#include "agent/views/popover/design_tokens.h"

#include <QWidget>

namespace vantrel {

// A named symbol set beside text of `fontSize`, in one of the named colours.
class SymbolView : public QWidget
{
    Q_OBJECT

public:
    SymbolView(QString name, double fontSize, BrandColor color, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    double m_fontSize;
    BrandColor m_color;
};

} // namespace vantrel
