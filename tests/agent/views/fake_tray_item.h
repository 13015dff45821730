#pragma once

#include "agent/views/popover/tray_item.h"

namespace vantrel::test {

// A tray the test shows or hides, with the geometry it tells; it records the text and icon it was given.
class FakeTrayItem final : public TrayItem
{
public:
    void setIcon(const QIcon& given) override { icon = given; }
    void setToolTip(const QString& given) override { toolTip = given; }
    void show() override { offered = true; }
    bool isShown() const override { return offered && shown; }
    std::optional<QRect> geometry() const override { return iconGeometry; }

    void setShown(bool value)
    {
        shown = value;
        emit shownChanged();
    }

    QIcon icon;
    QString toolTip;
    bool offered = false;
    bool shown = false;
    std::optional<QRect> iconGeometry;
};

} // namespace vantrel::test
