#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class VendorLogoCache;
class VirtualClock;

} // namespace vantrel

namespace vantrel::gallery {

// One rendered view: the widget and, for views that finish asynchronously, when it is ready to be shot.
// A view shot in the middle of a change makes the change in `play` once it is on screen, with animations
// running on the gallery's clock, and moves the clock to the moment to shoot.
//
// Every state is audited for layout faults (gallery_audit.h) once it is ready, and a state with `play` again
// once its change has ended; the moment in the middle of a change is shot but not audited. A view caught
// in the middle of a gesture by `ready` (a page dragged half way) sets `inMotion`: its parts cross their
// parents' edges by design, so the audit leaves clipping out and checks the rest.
struct GalleryView
{
    std::unique_ptr<QWidget> widget;
    std::function<bool()> ready;
    std::function<void(VirtualClock& clock)> play;
    bool inMotion = false;
};

// One state of one view. `make` runs once per scale and appearance, after the environment is set.
//
// The shot is as wide as `width` and as high as the view asks for at that width (its height for width, or
// its size hint), or as high as the view has fixed for itself. A state that must be seen at a given size
// (a window on a small screen, a popover of fixed height) gives `height` too: the view is then fixed to
// `width` × `height` before it is shown, and the audit reports what does not fit at that size.
struct GalleryState
{
    QString group;
    QString name;
    int width;
    std::optional<int> height;
    std::function<GalleryView()> make;
};

// Every view state the gallery renders; each view adds one registration per state it can be in.
class GalleryRegistry final
{
public:
    void add(QString group, QString name, int width, std::function<GalleryView()> make);
    // A state shot at exactly `size`.
    void add(QString group, QString name, QSize size, std::function<GalleryView()> make);
    const std::vector<GalleryState>& states() const { return m_states; }
    // Drops every state whose "group/name" does not contain `text`.
    void keepOnly(const QString& text);

private:
    std::vector<GalleryState> m_states;
};

// A logo cache that never finds a logo: logos stay monograms, so every frame is the same.
VendorLogoCache* monogramLogos();

// The groups' registrations.
void registerBrandStates(GalleryRegistry& registry);
void registerLogoStates(GalleryRegistry& registry);
void registerProtectionStates(GalleryRegistry& registry);
void registerRequestStates(GalleryRegistry& registry);
void registerPopoverStates(GalleryRegistry& registry);
void registerIllustrationStates(GalleryRegistry& registry);
void registerPairingStates(GalleryRegistry& registry);
void registerOnboardingStates(GalleryRegistry& registry);

} // namespace vantrel::gallery
