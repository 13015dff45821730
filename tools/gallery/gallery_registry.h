#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

class VendorLogoCache;
class VirtualClock;

} // namespace vantrel

namespace vantrel::gallery {

// One rendered view: the widget and, for views that finish asynchronously, when it is ready to be shot.
// A view shot in the middle of a change makes the change in `play` once it is on screen, with animations
// running on the gallery's clock, and moves the clock to the moment to shoot.
struct GalleryView
{
    std::unique_ptr<QWidget> widget;
    std::function<bool()> ready;
    std::function<void(VirtualClock& clock)> play;
};

// One state of one view. `make` runs once per scale and appearance, after the environment is set.
struct GalleryState
{
    QString group;
    QString name;
    int width;
    std::function<GalleryView()> make;
};

// Every view state the gallery renders; each view adds one registration per state it can be in.
class GalleryRegistry final
{
public:
    void add(QString group, QString name, int width, std::function<GalleryView()> make);
    const std::vector<GalleryState>& states() const { return m_states; }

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
