// Every phase of each illustration, the moment halfway into each change, the still of reduced motion, and
// the building blocks they are made of.
#include "agent/session/platform_texts.h"
#include "agent/views/linking/blackhole_mockup.h"
#include "agent/views/linking/browser_window_mockup.h"
#include "agent/views/linking/device_mockups.h"
#include "agent/views/linking/pro_control_mockup.h"
#include "agent/views/linking/shield_hero.h"
#include "agent/views/linking/splash_chip.h"
#include "agent/views/linking/suite_mockup.h"
#include "tools/gallery/gallery_registry.h"

#include <QPainter>

#include <cmath>

namespace vantrel::gallery {

namespace {

using Paint = std::function<void(QPainter&, const QRectF&)>;

// A stage painted at one fixed moment.
class FrozenStage final : public QWidget
{
public:
    // Takes over the paint function, which runs on every paint event and so must give the same
    // picture each time. Whatever it captures has to live as long as the widget.
    FrozenStage(QSizeF size, Paint paint)
        : m_size(size)
        , m_paint(std::move(paint))
    { }
    // Rounded up so that a stage of fractional size is not cut: 300.5 asks for 301.
    QSize sizeHint() const override { return {int(std::ceil(m_size.width())), int(std::ceil(m_size.height()))}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF bounds = rect();
        // The stage keeps its own size and is centred when the widget is larger: a stage 200 wide
        // in a widget 240 wide starts at 120 - 100 = 20.
        m_paint(painter, QRectF(bounds.center() - QPointF(m_size.width(), m_size.height()) / 2, m_size));
    }

private:
    QSizeF m_size;
    Paint m_paint;
};

// The empty second member is `ready`: there is nothing to wait for, so the view counts as ready
// after the first round of events. `play` stays empty too, hence one audit and no clock move.
GalleryView frozen(QSizeF size, Paint paint)
{
    return {std::make_unique<FrozenStage>(size, std::move(paint)), {}};
}

// Registers two states per phase, one at rest and one halfway to the next, plus the still.
// `Mockup` must offer static `size`, `kPhaseCount` and `paint` and be constructible without
// arguments. `phaseName` is called only during registration, so it need not outlive this call.
template <class Mockup>
void registerMockup(GalleryRegistry& registry, const QString& name, const std::function<QString(int)>& phaseName)
{
    const int width = int(std::ceil(Mockup::size().width()));
    for (int phase = 0; phase < Mockup::kPhaseCount; ++phase) {
        // The last phase leads back to the first: with six phases, 5 is paired with 0.
        const int next = (phase + 1) % Mockup::kPhaseCount;
        // For phase 0 under `phaseNumber` this yields "phase-0" with the sample {0, 0, 1} and
        // "phase-0-to-phase-1" with {0, 1, 0.5}. Naming the same phase twice is what makes the
        // first one a resting picture.
        for (const auto& [suffix, sample] : {std::pair {phaseName(phase), PhaseAnimator::Sample {phase, phase, 1}},
                 std::pair {phaseName(phase) + QStringLiteral("-to-") + phaseName(next),
                     PhaseAnimator::Sample {phase, next, 0.5}}}) {
            // `sample` is captured by value, since the function runs long after this loop has
            // ended.
            registry.add(name, suffix, width, [sample] {
                return frozen(Mockup::size(),
                    [sample](QPainter& painter, const QRectF& stage) { Mockup::paint(painter, stage, sample); });
            });
        }
    }
    // The gallery's environment makes animations stand still, as reduced motion does.
    registry.add(name, QStringLiteral("still"), width, [] { return GalleryView {std::make_unique<Mockup>(), {}}; });
}

QString phaseNumber(int phase)
{
    return QStringLiteral("phase-%1").arg(phase);
}

// `phase` indexes the table unchecked and must lie between 0 and 5. A change to the number or
// order of the phases in `BlackholeMockup` needs the same change here.
QString blackholePhase(int phase)
{
    static const char* const kNames[]
        = {"ai-typed", "ai-travel", "ai-blocked", "safe-typed", "safe-travel", "safe-loaded"};
    return QString::fromLatin1(kNames[phase]);
}

// Each block is registered at the width of its own stage, except the shield heroes, which all use
// 240 and take their stage size from the scale.
void registerBlocks(GalleryRegistry& registry)
{
    const QString group = QStringLiteral("illustration-blocks");
    for (const double active : {0.0, 1.0}) {
        registry.add(
            group, active > 0 ? QStringLiteral("chips-active") : QStringLiteral("chips-inactive"), 360, [active] {
                // On a stage at the origin the centre is (180, 40), so the three chips are handed
                // the points (90, 20), (260, 20) and (180, 62): two side by side and the third
                // below, between them.
                return frozen({360, 80}, [active](QPainter& painter, const QRectF& stage) {
                    SplashChip {QStringLiteral("puzzlepiece.extension"), QStringLiteral("Extensions"),
                        BrandColor::Brand, active}
                        .paint(painter, stage.center() - QPointF(90, 20));
                    SplashChip {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Loads normally"),
                        BrandColor::Success, active}
                        .paint(painter, stage.center() + QPointF(80, -20));
                    SplashChip {QStringLiteral("xmark.shield.fill"), platformText(PlatformText::blockedAnsweredHere),
                        BrandColor::Danger, active}
                        .paint(painter, stage.center() + QPointF(0, 22));
                });
            });
    }
    // The number is printed in its shortest form, giving "devices-blocked-0",
    // "devices-blocked-0.5" and "devices-blocked-1".
    for (const double blocked : {0.0, 0.5, 1.0}) {
        registry.add(group, QStringLiteral("devices-blocked-%1").arg(blocked), 560, [blocked] {
            // All three devices share the stage's vertical centre, y = 90 on a stage at the
            // origin, and differ only in their distance from its left edge.
            return frozen({560, 180}, [blocked](QPainter& painter, const QRectF& stage) {
                LaptopMockup {blocked}.paint(painter, {stage.left() + 120, stage.center().y()});
                MacMockup {blocked}.paint(painter, {stage.left() + 330, stage.center().y()});
                PhoneMockup {blocked}.paint(painter, {stage.left() + 490, stage.center().y()});
            });
        });
    }
    for (const bool isAI : {true, false}) {
        registry.add(group, isAI ? QStringLiteral("browser-ai") : QStringLiteral("browser-ordinary"), 280, [isAI] {
            return frozen({280, 200}, [isAI](QPainter& painter, const QRectF& stage) {
                // Host and flag are chosen together so they agree. The same address is given twice
                // with 1 for a steady picture, where the crossfade state below gives two different
                // ones with 0.5.
                const BrowserAddress address {isAI ? BlackholeMockup::kAIHost : BlackholeMockup::kSafeHost, isAI};
                BrowserWindowMockup {{address, address, 1}}.paint(painter, stage.center());
            });
        });
    }
    registry.add(group, QStringLiteral("browser-host-crossfade"), 280, [] {
        return frozen({280, 200}, [](QPainter& painter, const QRectF& stage) {
            BrowserWindowMockup {{{BlackholeMockup::kAIHost, true}, {BlackholeMockup::kSafeHost, false}, 0.5}}.paint(
                painter, stage.center());
        });
    });

    struct Hero
    {
        // Points to a string literal, so the copies of `Hero` captured by the registered functions
        // stay valid after this function returns.
        const char* name;
        PhaseAnimator::Sample sample;
    };
    for (const double scale : {1.0, 0.85}) {
        for (const Hero hero : {Hero {"rest", {ShieldHero::kRest, ShieldHero::kRest, 1}},
                 Hero {"swelling", {ShieldHero::kRest, ShieldHero::kExpanded, 0.5}},
                 Hero {"expanded", {ShieldHero::kExpanded, ShieldHero::kExpanded, 1}}}) {
            // Names come out as "shield-hero-rest-1" or "shield-hero-swelling-0.85"; without the
            // scale in the name, the second round would overwrite the files of the first.
            registry.add(group, QStringLiteral("shield-hero-%1-%2").arg(QString::fromLatin1(hero.name)).arg(scale), 240,
                [scale, hero] {
                    // The same `scale` goes to `size` and to `paint`, so the stage and the drawing
                    // on it agree.
                    return frozen(ShieldHero::size(scale), [scale, hero](QPainter& painter, const QRectF& stage) {
                        ShieldHero::paint(painter, stage, hero.sample, scale);
                    });
                });
        }
        // Uses the real widget instead of a frozen stage, so its own painting and size are shot
        // and audited as well.
        registry.add(group, QStringLiteral("shield-hero-still-%1").arg(scale), 240, [scale] {
            return GalleryView {std::make_unique<ShieldHero>(scale), {}};
        });
    }
}

} // namespace

// The order of these calls is the order in which the groups are rendered. The mockup type is named
// explicitly because no argument would let the compiler deduce it.
void registerIllustrationStates(GalleryRegistry& registry)
{
    registerBlocks(registry);
    registerMockup<SuiteMockup>(registry, QStringLiteral("suite-mockup"), phaseNumber);
    registerMockup<BlackholeMockup>(registry, QStringLiteral("blackhole-mockup"), blackholePhase);
    registerMockup<ProControlMockup>(registry, QStringLiteral("pro-control-mockup"), phaseNumber);
}

} // namespace vantrel::gallery
