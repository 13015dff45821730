/*
 * Lays out a centred row of text links, divided by dots, that open web pages. A fixed table
 * supplies titles and paths; the constructor makes one button per entry and joins its path to the
 * web origin. A click passes the finished address to the opener given by the caller, or to a
 * desktop opener the widget owns if there was none.
 */
#include "agent/views/linking/legal_links.h"

#include "agent/views/linking/text_block.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/design_tokens.h"
#include "core/kit/paths.h"
#include "platform/desktop/desktop_url_opener.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

namespace vantrel {

namespace {

constexpr int kSpacing = 8;

// Used for both measuring and painting; with different fonts the text might not fit its box.
QFont linkFont()
{
    return systemFont(12, QFont::Medium);
}

// A link's title in `InkMuted`, its whole box clickable.
class LinkTextLabel final : public ButtonLabel
{
public:
    explicit LinkTextLabel(QString title)
        : m_title(std::move(title))
    { }

    QSizeF idealSize() const override
    {
        const QFontMetricsF metrics(linkFont());
        return {metrics.horizontalAdvance(m_title), metrics.height()};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setFont(linkFont());
        painter.setPen(brandColor(BrandColor::InkMuted));
        painter.drawText(rect, Qt::AlignCenter, m_title);
    }

    QString accessibleText() const override { return m_title; }

private:
    QString m_title;
};

} // namespace

// Built once, with titles kept in the source language. The macro only marks them for translation,
// and its context has to match the one `tr` uses in the constructor, or the lookup finds nothing.
const QList<LegalLink>& legalLinks()
{
    static const QList<LegalLink> links {
        {QT_TRANSLATE_NOOP("vantrel::LegalLinks", "Privacy Policy"), QStringLiteral("/privacy")},
        {QT_TRANSLATE_NOOP("vantrel::LegalLinks", "Terms of Service"), QStringLiteral("/terms")},
    };
    return links;
}

QUrl legalLinkAddress(const LegalLink& link)
{
    // The path brings its own leading slash, so the origin is joined without adding one.
    return QUrl(paths::webOrigin() + link.path);
}

// An opener passed in is not owned and must outlive the widget, since clicks call it through
// `m_opener`.
LegalLinks::LegalLinks(UrlOpener* opener, QWidget* parent)
    : QWidget(parent)
    , m_desktop(opener ? nullptr : std::make_unique<DesktopUrlOpener>())
    , m_opener(opener ? opener : m_desktop.get())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    // This stretch and the one after the loop share the spare width equally, which centres the
    // row; the separators and buttons are fixed in width so they take none of it.
    row->addStretch();
    for (qsizetype index = 0; index < legalLinks().size(); ++index) {
        const LegalLink& link = legalLinks()[index];
        // Separators go before every entry but the first, so none trails the last link.
        if (index > 0) {
            auto* separator = new TextBlock({systemFont(13), BrandColor::InkMuted}, tr("·"), this);
            separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            row->addWidget(separator, 0, Qt::AlignVCenter);
        }
        auto* button = new StyledButton(
            std::make_unique<PlainPointerButtonStyle>(), std::make_unique<LinkTextLabel>(tr(link.title)), this);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setAccessibleDescription(legalLinkAddress(link).toString());
        connect(button, &QAbstractButton::clicked, this,
            [this, address = legalLinkAddress(link)] { m_opener->open(address); });
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addStretch();
}

LegalLinks::~LegalLinks() = default;

} // namespace vantrel
