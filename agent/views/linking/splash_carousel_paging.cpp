/*
 * Holds the current page number and turns input into page changes without touching a widget. Keys,
 * buttons and drags go through `show`, whose clamp makes a step past either end a no-op.
 */
#include "agent/views/linking/splash_carousel_paging.h"

#include <Qt>

#include <algorithm>

namespace vantrel {

namespace {

constexpr double kStiffPull = 0.2;
constexpr double kPull = 0.6;
constexpr double kTurnFraction = 0.18;
constexpr double kFlickFraction = 0.5;
// A scroll view's normal deceleration keeps 99.8 % of the speed each millisecond, so a flick travels
// velocity × 0.998 / 0.002 / 1000 seconds further.
constexpr double kCoastSeconds = 0.998 / 0.002 / 1000;

} // namespace

void SplashCarouselPaging::show(int page)
{
    m_page = std::clamp(page, 0, kLinkWallPage);
}

bool SplashCarouselPaging::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Right:
        show(m_page + 1);
        return true;
    case Qt::Key_Left:
        show(m_page - 1);
        return true;
    default:
        return false;
    }
}

double SplashCarouselPaging::dragOffset(double translation) const
{
    const bool pastEnd = (translation > 0 && m_page == 0) || (translation < 0 && m_page == kLinkWallPage);
    // On the first page, 100 points to the right move the pages by 20, while 100 to the left move
    // them by 60.
    return translation * (pastEnd ? kStiffPull : kPull);
}

void SplashCarouselPaging::endDrag(double translation, double predictedEndTranslation, double width)
{
    const double threshold = kTurnFraction * width;
    const double flick = kFlickFraction * width;
    // At width 400 a drag must pass 72 points or its predicted end 200. The forward test comes
    // first, so a drag 100 left still turns forward even if flicked back to the right.
    if (translation < -threshold || predictedEndTranslation < -flick)
        show(m_page + 1);
    else if (translation > threshold || predictedEndTranslation > flick)
        show(m_page - 1);
}

void SplashCarouselPaging::openLinkWallIfRequested(bool requested)
{
    if (requested)
        m_page = kLinkWallPage;
}

double predictedEndTranslation(double translation, double velocity)
{
    return translation + velocity * kCoastSeconds;
}

} // namespace vantrel
