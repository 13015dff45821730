/*
 * Shows text in a named brand colour and recolours it whenever the view environment changes.
 * Styled text is kept in its source form, because its link colour is written into the markup and
 * has to be rebuilt on each change.
 */
#include "agent/views/popover/brand_label.h"

#include "agent/views/view_environment.h"

namespace vantrel {

BrandLabel::BrandLabel(const QFont& font, BrandColor color, bool wraps, QWidget* parent)
    : QLabel(parent)
    , m_color(color)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    setWordWrap(wraps);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (wraps)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    applyPalette();
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, &BrandLabel::applyPalette);
}

void BrandLabel::setStyledHtml(const QString& html)
{
    m_html = html;
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(true);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    applyPalette();
}

void BrandLabel::setPlainText(const QString& text)
{
    // The stored markup has to go, or the next appearance change would put it back over the plain
    // text.
    m_html.clear();
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setText(text);
}

// The stored markup is joined on after arg() has run, so a "%1" inside it is not taken for a
// placeholder.
void BrandLabel::applyPalette()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, brandColor(m_color));
    p.setColor(QPalette::Text, brandColor(m_color));
    p.setColor(QPalette::Link, brandColor(BrandColor::Brand));
    p.setColor(QPalette::LinkVisited, brandColor(BrandColor::Brand));
    setPalette(p);
    // Rich text takes its link colour from the document, not the palette.
    if (!m_html.isEmpty())
        setText(QStringLiteral("<style>a { color: %1; text-decoration: none; }</style>")
                    .arg(brandColor(BrandColor::Brand).name())
            + m_html);
}

} // namespace vantrel
