#pragma once

#include "agent/views/popover/brand_menu.h"
#include "agent/views/popover/button_styles.h"

namespace vantrel {

// The round "…" button in the popover's corner; it opens the menu with the uninstall item below it.
class PopoverMoreMenu : public StyledButton
{
    Q_OBJECT

public:
    static constexpr int kSide = 28;

    explicit PopoverMoreMenu(QWidget* parent = nullptr);

    QMenu& menu() { return m_menu; }

private:
    BrandMenu m_menu {this};
};

} // namespace vantrel
