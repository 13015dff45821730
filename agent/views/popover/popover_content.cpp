/*
 * Maps the session's state and the open request form to a layout, an optional fixed height and the
 * notices to show.
 */
#include "agent/views/popover/popover_content.h"

namespace vantrel {

PopoverContentModel popoverContentModel(const PopoverInputs& inputs, bool showRequest)
{
    PopoverContentModel model;
    if (inputs.isLinked) {
        model.layout = showRequest ? PopoverLayout::requestForm : PopoverLayout::overview;
        model.fixedHeight = PopoverContentModel::kLinkedHeight;
    } else {
        // `showRequest` is ignored here, and `fixedHeight` stays empty so that the content sets
        // the height.
        model.layout = inputs.isProvisioning ? PopoverLayout::managedSetup : PopoverLayout::finishSetup;
    }
    model.showsLinkConflict = model.layout == PopoverLayout::overview && inputs.linkConflict;
    if (model.layout == PopoverLayout::overview || model.layout == PopoverLayout::finishSetup)
        model.banner = inputs.statusMessage;
    return model;
}

} // namespace vantrel
