/*
 * Turns registered view states into PNG files and one contact sheet per group. For each scale and
 * appearance `renderGallery` first sets the shared `ViewEnvironment`, then calls `shoot`, which
 * builds the view inside an off-screen host, settles it, audits it and renders it. That order
 * matters, as a view is made under the environment in force at that moment. The 2x shots are kept
 * and handed to `writeSheet` once every state is done. One `VirtualClock` serves the whole run and
 * is not reset between shots.
 */
#include "tools/gallery/gallery_renderer.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/view_environment.h"
#include "core/kit/clock.h"
#include "tools/gallery/gallery_audit.h"
#include "tools/gallery/gallery_settle.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <map>

namespace vantrel::gallery {

namespace {

constexpr int kPadding = 20;
constexpr qreal kScales[] = {1, 2};
// Also the order of the columns on a sheet, so `writeSheet` puts light on the left.
constexpr Appearance kAppearances[] = {Appearance::light, Appearance::dark};
// Sheet measures are image pixels, unlike `kPadding`, which is in logical units and grows with the
// scale.
constexpr int kSheetGap = 24;
constexpr int kSheetLabel = 22;

QString appearanceName(Appearance appearance)
{
    return appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Long enough for every change the views animate to end.
constexpr std::chrono::seconds kChangeEnd {10};

// The view on the window background, with room around it for shadows. `faults` gets what the audit finds in
// the view at rest: a view shot in the middle of a change is audited before the change and after its end.
QImage shoot(const GalleryState& state, qreal scale, VirtualClock& clock, bool& ready, QStringList& faults)
{
    GalleryView view = state.make();
    if (state.height)
        view.widget->setFixedSize(state.width, *state.height);
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, brandColor(BrandColor::Canvas));
    host.setPalette(palette);
    auto* layout = new QVBoxLayout(&host);
    // The shot's size is set from the view's height below; the window takes no size limits from the layout.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // The host becomes the view's parent and deletes it at the end of `shoot`. `view.widget` is
    // null from here on, while pointers held by `ready` and `play` stay good as long as the host
    // lives.
    layout->addWidget(view.widget.release(), 0, Qt::AlignTop);
    const int width = state.width + 2 * kPadding;
    // The width is fixed and only the height follows the content: a state 200 wide gets a window
    // of 200 + 2 * 20 = 240. It is called again after each change, since the layout sets no size
    // on the window itself.
    const auto fit = [&] {
        host.resize(
            width, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height());
    };
    fit();
    // Showing is still needed, because it delivers the show events and activates the layouts; the
    // attribute only keeps the window off the screen.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    ready = settle(view.ready);
    faults.append(auditView(host, !view.inMotion));
    if (view.play) {
        ViewEnvironment& environment = ViewEnvironment::current();
        // Instant animations are off just while `play` starts the change and the clock's move is
        // brought to the widgets, so the change can be caught part way.
        environment.setInstantAnimations(false);
        view.play(clock);
        settleAfterClockMove(host);
        environment.setInstantAnimations(true);
        // A view that grows shows as high as it has grown by then.
        fit();
        settle({});
    }

    // Pixels are logical size times scale: a host 240 wide gives 480 at 2x. With the ratio set on
    // the image, `render` goes on working in logical units. The fill is needed because a new
    // `QImage` holds undefined pixels.
    QImage image(host.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(brandColor(BrandColor::Canvas));
    host.render(&image);

    if (view.play) {
        // The picture is already taken, so running the change to its end affects only the second
        // audit.
        clock.advance(kChangeEnd);
        settleAfterClockMove(host);
        fit();
        settle({});
        faults.append(auditView(host, !view.inMotion));
    }
    return image;
}

// Works in two passes: the first measures, the second paints and has to step `y` by the same
// amounts. For a single row with shots of 480 × 400 pixels the sheet is 24 * 3 + 480 * 2 = 1032
// wide and 24 + 44 + 400 + 24 = 492 high.
void writeSheet(
    const QString& group, const std::vector<std::pair<QString, std::map<Appearance, QImage>>>& rows, const QDir& out)
{
    // 2x shots, light beside dark, one row per state under its name.
    int columnWidth = 0;
    int height = kSheetGap;
    for (const auto& [name, shots] : rows) {
        int rowHeight = 0;
        for (const auto& [appearance, shot] : shots) {
            columnWidth = std::max(columnWidth, shot.width());
            rowHeight = std::max(rowHeight, shot.height());
        }
        height += kSheetLabel * 2 + rowHeight + kSheetGap;
    }
    const int width = kSheetGap * 3 + columnWidth * 2;
    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x80, 0x84, 0x90));
    QPainter painter(&sheet);
    painter.setFont(systemFont(26, QFont::DemiBold));
    int y = kSheetGap;
    for (const auto& [name, shots] : rows) {
        painter.setPen(Qt::white);
        painter.drawText(QRect(kSheetGap, y, width - 2 * kSheetGap, kSheetLabel * 2), Qt::AlignVCenter,
            group + QStringLiteral(" / ") + name);
        y += kSheetLabel * 2;
        int x = kSheetGap;
        int rowHeight = 0;
        for (const Appearance appearance : kAppearances) {
            // `at` throws for a missing appearance, so every row must bring both shots.
            const QImage& shot = shots.at(appearance);
            QImage plain = shot;
            // With its ratio of 2 the shot would be drawn at half its pixel size and leave the
            // measured cell partly empty. The change is made on a copy, which leaves the caller's
            // image as it was.
            plain.setDevicePixelRatio(1);
            painter.drawImage(QPoint(x, y), plain);
            x += columnWidth + kSheetGap;
            rowHeight = std::max(rowHeight, shot.height());
        }
        y += rowHeight + kSheetGap;
    }
    painter.end();
    sheet.save(out.filePath(group + QStringLiteral(".png")));
}

} // namespace

int renderGallery(const GalleryRegistry& registry, const QDir& out, int& faultCount)
{
    registerBrandFonts();
    ViewEnvironment& environment = ViewEnvironment::current();
    VirtualClock clock;
    environment.setClock(&clock);
    environment.setInstantAnimations(true);
    environment.setReduceMotion(false);

    int unready = 0;
    std::map<QString, std::vector<std::pair<QString, std::map<Appearance, QImage>>>> sheets;
    // The map sorts groups by name; this list remembers the order in which they first appeared.
    std::vector<QString> groupOrder;
    for (const GalleryState& state : registry.states()) {
        out.mkpath(state.group);
        // Has to be asked before `sheets[state.group]` below creates the entry, or the group would
        // never be listed and would get no sheet.
        if (!sheets.contains(state.group))
            groupOrder.push_back(state.group);
        std::map<Appearance, QImage> sheetShots;
        for (const qreal scale : kScales) {
            for (const Appearance appearance : kAppearances) {
                environment.setAppearance(appearance);
                environment.setDevicePixelRatio(scale);
                // Composited, as most desktops are; a state that shows the other case says so in `make`.
                environment.setWindowsComposite(true);
                bool ready = false;
                QStringList faults;
                const QImage shot = shoot(state, scale, clock, ready, faults);
                // A fault seen both at rest and after the change counts once per shot. The same
                // fault at both scales and in both appearances still adds four to `faultCount`.
                faults.removeDuplicates();
                for (const QString& fault : faults) {
                    std::fprintf(stderr, "gallery: %s/%s@%gx-%s: %s\n", qPrintable(state.group), qPrintable(state.name),
                        scale, qPrintable(appearanceName(appearance)), qPrintable(fault));
                }
                faultCount += int(faults.size());
                // A view that is not ready is reported, yet its shot is still saved and still goes
                // on the sheet.
                if (!ready) {
                    ++unready;
                    std::fprintf(
                        stderr, "gallery: %s/%s never became ready\n", qPrintable(state.group), qPrintable(state.name));
                }
                // Gives names such as "logos/bitmap@2x-dark.png".
                shot.save(out.filePath(QStringLiteral("%1/%2@%3x-%4.png")
                                           .arg(state.group, state.name)
                                           .arg(scale)
                                           .arg(appearanceName(appearance))));
                if (scale == 2)
                    sheetShots[appearance] = shot;
            }
        }
        sheets[state.group].emplace_back(state.name, std::move(sheetShots));
    }
    for (const QString& group : groupOrder)
        writeSheet(group, sheets[group], out);
    // The clock is a local of this function, so the environment must let go of it before it is
    // destroyed.
    environment.setClock(nullptr);
    return unready;
}

} // namespace vantrel::gallery
