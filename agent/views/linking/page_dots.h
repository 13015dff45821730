#pragma once

#include "agent/views/animation.h"

#include <QWidget>

#include <vector>

namespace vantrel {

class StyledButton;

// One capsule per page, the current one long and in `Brand`; clicking a dot asks for its page.
class PageDots : public QWidget
{
    Q_OBJECT

public:
    PageDots(int pageCount, int page, QWidget* parent = nullptr);

    void setPage(int page, bool animated = true);

signals:
    void pageClicked(int page);

private:
    void refresh(bool animated);

    struct Dot
    {
        StyledButton* button;
        AnimatedValue* selection;
    };
    std::vector<Dot> m_dots;
    int m_page;
};

} // namespace vantrel
