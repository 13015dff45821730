#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace vantrel {

class UrlOpener;

// A page of the service's web site that the link wall links to.
struct LegalLink
{
    const char* title;
    QString path;
};

const QList<LegalLink>& legalLinks();
// The page's address on the service's web origin.
QUrl legalLinkAddress(const LegalLink& link);

// "Privacy Policy · Terms of Service", each opening its page in the user's browser.
class LegalLinks : public QWidget
{
    Q_OBJECT

public:
    // Opens pages with `opener`, or the desktop's browser when none is given; the opener must outlive the
    // row.
    explicit LegalLinks(UrlOpener* opener = nullptr, QWidget* parent = nullptr);
    ~LegalLinks() override;

private:
    std::unique_ptr<UrlOpener> m_desktop;
    UrlOpener* m_opener;
};

} // namespace vantrel
