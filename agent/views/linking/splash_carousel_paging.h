#pragma once

namespace vantrel {

// Which welcome page is current and how keys, buttons and drags move it. The carousel animates whatever
// change it observes here.
class SplashCarouselPaging final
{
public:
    static constexpr int kPageCount = 4;
    static constexpr int kLinkWallPage = kPageCount - 1;

    int page() const { return m_page; }

    // Clamped to the pages there are; the current page again changes nothing.
    void show(int page);
    void advance() { show(m_page + 1); }
    void skipToLinkWall() { show(kLinkWallPage); }

    // The left and right arrows turn the page and count as handled even at either end; other keys are not.
    bool handleKey(int key);

    // The horizontal offset of the pages while the pointer has moved `translation` points: one fifth of it
    // past the first or last page, three fifths otherwise.
    double dragOffset(double translation) const;
    // A drag past 18 % of `width`, or a flick whose predicted end passes half of it, turns the page.
    void endDrag(double translation, double predictedEndTranslation, double width);

    // Called when the carousel is shown: the link wall becomes current, without a turn, when asked for.
    void openLinkWallIfRequested(bool requested);

private:
    int m_page = 0;
};

// Where a flick released at `velocity` (points per second) after `translation` would come to rest under
// the usual scroll deceleration.
double predictedEndTranslation(double translation, double velocity);

} // namespace vantrel
