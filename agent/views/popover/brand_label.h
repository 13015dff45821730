#pragma once

#include "agent/views/popover/design_tokens.h"

#include <QLabel>

namespace vantrel {

// A label in one of the named colours that follows the appearance. Plain text unless told otherwise, so
// text that comes from data is never read as markup; wrapping labels grow to as many lines as they need.
class BrandLabel : public QLabel
{
    Q_OBJECT

public:
    BrandLabel(const QFont& font, BrandColor color, bool wraps, QWidget* parent = nullptr);

    // Escaped rich text whose links are drawn in `Brand` and open in the desktop's handler.
    void setStyledHtml(const QString& html);
    // Back to plain text after styled text.
    void setPlainText(const QString& text);

private:
    void applyPalette();

    BrandColor m_color;
    QString m_html;
};

} // namespace vantrel
