#pragma once

#include "agent/views/linking/browser_window_mockup.h"
#include "agent/views/linking/illustration_view.h"
#include "agent/views/linking/splash_chip.h"

namespace vantrel {

// What the blackhole stage shows at a moment. Levels run from 0 to 1; `dotY` is the request dot's offset
// from the stage's centre.
struct BlackholeScene
{
    double blocked = 0; // halo, `Danger` node ring and block mark
    double loaded = 0; // `Success` cloud with its check
    double dotY = 0;
    double dotSafe = 0; // the dot's colour, `Brand` to `Success`
    double dotOpacity = 0;
    Change<BrowserAddress> address;
    Change<SplashChip> chip;
};

// The second welcome page's stage: a request for an AI site climbs the route from the browser and is
// stopped at the computer's shield; then a request for an ordinary site passes the shield and loads.
class BlackholeMockup final : public IllustrationView
{
    Q_OBJECT

public:
    enum class Phase {
        aiTyped,
        aiTravel,
        aiBlocked,
        safeTyped,
        safeTravel,
        safeLoaded,
    };
    static constexpr int kPhaseCount = 6;
    static constexpr int kStillPhase = int(Phase::aiBlocked);

    static inline const QString kAIHost = QStringLiteral("chatgpt.com");
    static inline const QString kSafeHost = QStringLiteral("wikipedia.org");

    explicit BlackholeMockup(QWidget* parent = nullptr);

    static BlackholeScene sceneAt(PhaseAnimator::Sample sample);
    static AnimationCurve curveFor(int phase);
    static QSizeF size();
    static void paint(QPainter& painter, const QRectF& stage, PhaseAnimator::Sample sample);
};

} // namespace vantrel
