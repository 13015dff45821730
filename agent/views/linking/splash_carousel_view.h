#pragma once

#include "agent/views/linking/splash_carousel_paging.h"

#include <QWidget>

#include <functional>

namespace vantrel {

class BrandWordmark;
class FadingButton;
class PageDots;
class SplashBackdrop;
class SplashPager;

// The onboarding window's welcome: three pages that explain the product and the link wall, turned by
// swiping, scrolling, dragging, the arrow keys, the page dots, "Continue" and "Skip". It never turns a
// page by itself.
class SplashCarouselView : public QWidget
{
    Q_OBJECT

public:
    // `takeLinkWallRequest` answers whether the carousel should open at the link wall and clears the
    // request; asked each time the carousel is shown. `linkWall` (taken as a child) is the last page.
    SplashCarouselView(std::function<bool()> takeLinkWallRequest, QWidget* linkWall, QWidget* parent = nullptr);

    int page() const { return m_paging.page(); }

    // The pages at their lowest at `width`, above the dots and "Continue", which keep their place at the
    // bottom.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    // The arrows turn the page; Return is "Continue".
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Applies a change to the paging and brings everything that follows the page along.
    void turn(const std::function<void()>& change, bool animated = true);
    void dragEnded(double translation, double predictedEndTranslation);

    std::function<bool()> m_takeLinkWallRequest;
    SplashCarouselPaging m_paging;
    SplashBackdrop* m_backdrop;
    SplashPager* m_pager;
    PageDots* m_dots;
    FadingButton* m_continue;
    BrandWordmark* m_wordmark;
    FadingButton* m_skip;
};

} // namespace vantrel
