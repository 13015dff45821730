#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// The four layouts of the popover.
enum class PopoverLayout {
    // Linked: the access-request form in place of the overview.
    requestForm,
    // Linked: header, notices, protection card, request list and the request button.
    overview,
    // Not linked, while the administrator's configuration sets the computer up.
    managedSetup,
    // Not linked otherwise: the card that leads to the onboarding window.
    finishSetup,
};

// What the popover shows of the session.
struct PopoverInputs
{
    bool isLinked = false;
    bool isProvisioning = false;
    bool linkConflict = false;
    std::optional<QString> statusMessage;

    bool operator==(const PopoverInputs&) const = default;
};

struct PopoverContentModel
{
    static constexpr int kWidth = 400;
    static constexpr int kLinkedHeight = 660;

    PopoverLayout layout = PopoverLayout::finishSetup;
    // Linked layouts have a fixed height; the others are as high as their content.
    std::optional<int> fixedHeight;
    bool showsLinkConflict = false;
    // The status message as a banner without title, in the layouts that show it.
    std::optional<QString> banner;

    bool operator==(const PopoverContentModel&) const = default;
};

// `showRequest` is the view's own: true while the user has the request form open.
PopoverContentModel popoverContentModel(const PopoverInputs& inputs, bool showRequest);

} // namespace vantrel
