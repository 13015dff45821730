// The tray glyph, the popover's content choices and the two menus.
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/content_view.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/popover/menu_bar_glyph.h"
#include "agent/views/popover/popover_more_menu.h"
#include "agent/views/popover/uninstall_relaunch.h"
#include "tools/gallery/gallery_registry.h"

#include <QMenu>
#include <QPainter>

namespace vantrel::gallery {

namespace {

using namespace Qt::StringLiterals;

// The glyph on a panel of one tone, beside the text the tray item carries, at both sizes panels use.
class TrayStrip final : public QWidget
{
public:
    struct Row
    {
        bool linked;
        ProtectionStatus status;
        int unseen;
    };

    TrayStrip(QColor panel, QColor tint, std::vector<Row> rows)
        : m_panel(panel)
        , m_tint(tint)
        , m_rows(std::move(rows))
    { }

    QSize sizeHint() const override { return {400, int(m_rows.size()) * kRowHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_panel);
        painter.setFont(systemFont(12));
        painter.setPen(m_tint);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const Row& row = m_rows[i];
            const int top = int(i) * kRowHeight;
            paintMenuBarGlyph(painter, QRectF(8, top + 11, 18, 18), row.unseen, m_tint);
            paintMenuBarGlyph(painter, QRectF(34, top + 2, 36, 36), row.unseen, m_tint);
            painter.drawText(QRect(80, top, width() - 84, kRowHeight), Qt::AlignVCenter | Qt::TextWordWrap,
                menuBarAccessibilityLabel(row.linked, row.status, row.unseen));
        }
    }

private:
    static constexpr int kRowHeight = 40;
    QColor m_panel;
    QColor m_tint;
    std::vector<Row> m_rows;
};

const std::vector<TrayStrip::Row> kTrayRows = {
    {false, ProtectionStatus::off, 0},
    {false, ProtectionStatus::off, 3},
    {true, ProtectionStatus::on, 0},
    {true, ProtectionStatus::connecting, 0},
    {true, ProtectionStatus::off, 1},
    {true, ProtectionStatus::on, 12},
    {true, ProtectionStatus::on, 1200},
};

// Stands in for a view that the popover places but that is not part of this sheet.
class StandIn final : public QWidget
{
public:
    // `minimum` below `height` lets the popover's fixed height squeeze it, as the request list is.
    StandIn(QString name, int height, int minimum)
        : m_name(std::move(name))
        , m_height(height)
        , m_minimum(minimum)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return {360, m_height}; }
    QSize minimumSizeHint() const override { return {0, m_minimum}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(brandColor(BrandColor::Border), 1, Qt::DashLine));
        painter.setBrush(brandColor(BrandColor::Surface));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.setPen(brandColor(BrandColor::InkMuted));
        painter.setFont(systemFont(12));
        painter.drawText(rect(), Qt::AlignCenter, m_name);
    }

private:
    QString m_name;
    int m_height;
    int m_minimum;
};

PopoverChildren galleryChildren()
{
    const auto standIn = [](const char* name, int height, int minimum) {
        return [=] { return std::unique_ptr<QWidget>(new StandIn(QString::fromUtf8(name), height, minimum)); };
    };
    return {
        [] { return std::make_unique<LinkConflictNotice>(linkConflictNoticeModel(std::nullopt, false)); },
        standIn("ProtectionCard", 150, 150),
        standIn("RequestsSection", 200, 60),
        [](std::function<void()>) { return std::unique_ptr<QWidget>(new StandIn(u"RequestAccessView"_s, 560, 560)); },
        standIn("ManagedSetupProgress", 120, 120),
        standIn("ManagedEnrollmentNotice", 60, 60),
    };
}

GalleryView content(PopoverInputs inputs, bool showRequest = false)
{
    auto view = std::make_unique<ContentView>(galleryChildren(), std::move(inputs));
    if (showRequest)
        view->showRequestForm();
    return {std::move(view), {}};
}

// A menu drawn in place, the way it pops up.
GalleryView menu()
{
    auto widget = std::make_unique<QMenu>();
    addUninstallItem(*widget);
    widget->setWindowFlags(Qt::Widget);
    return {std::move(widget), {}};
}

} // namespace

void registerPopoverStates(GalleryRegistry& registry)
{
    const QString tray = u"tray"_s;
    registry.add(tray, u"glyph-light-panel"_s, 400, [] {
        return GalleryView {
            std::make_unique<TrayStrip>(QColor(0xf2, 0xf2, 0xf2), QColor(0x1d, 0x1d, 0x1f), kTrayRows), {}};
    });
    registry.add(tray, u"glyph-dark-panel"_s, 400, [] {
        return GalleryView {
            std::make_unique<TrayStrip>(QColor(0x1f, 0x1f, 0x22), QColor(0xf5, 0xf5, 0xf7), kTrayRows), {}};
    });

    const QString popover = u"popover"_s;
    const QString message
        = u"Couldn’t reach Vantrel’s network extension. Make sure protection is on, then try again."_s;
    registry.add(popover, u"overview"_s, 400, [] { return content({true, false, false, std::nullopt}); });
    registry.add(popover, u"overview-conflict-and-message"_s, 400, [message] {
        return content({true, false, true, message});
    });
    registry.add(popover, u"request-form"_s, 400, [] { return content({true, false, false, std::nullopt}, true); });
    registry.add(popover, u"managed-setup"_s, 400, [] { return content({false, true, false, std::nullopt}); });
    registry.add(popover, u"finish-setup"_s, 400, [] { return content({false, false, false, std::nullopt}); });
    registry.add(popover, u"finish-setup-message"_s, 400, [] {
        return content({false, false, false, u"This Mac is no longer linked to Vantrel Pro."_s});
    });

    const QString menus = u"menus"_s;
    registry.add(menus, u"more-button"_s, 28, [] { return GalleryView {std::make_unique<PopoverMoreMenu>(), {}}; });
    registry.add(menus, u"uninstall-menu"_s, 200, [] { return menu(); });
}

} // namespace vantrel::gallery
