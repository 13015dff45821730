/*
 * Derives what the request form shows from two plain values, the catalog and what the user has
 * entered, and keeps nothing between calls. The list's content is settled first; the retry button,
 * duration chips, submit button and error follow and do not depend on which list was chosen.
 * Cutting the justification to its limit is a separate step, which the derivation does not apply.
 */
#include "agent/views/popover/request_form_model.h"

#include "agent/session/character_prefix.h"
#include "agent/session/device_access_request.h"

#include <QCoreApplication>

namespace vantrel {

RequestFormModel requestFormModel(const RequestFormCatalog& catalog, const RequestFormState& state)
{
    RequestFormModel model;
    // Vendors already at hand win over the load state, so a failed or running reload does not take
    // the list away. An empty catalog that is ready ends up as noMatch, even with an empty query.
    if (catalog.vendors.isEmpty() && catalog.loadState != CatalogLoadState::ready) {
        model.list = catalog.loadState == CatalogLoadState::failed ? RequestFormModel::List::failed
                                                                   : RequestFormModel::List::loading;
    } else {
        const QList<AiVendor> shown = filteredVendors(catalog.vendors, state.query);
        if (shown.isEmpty()) {
            model.list = RequestFormModel::List::noMatch;
            model.noMatchText
                = QCoreApplication::translate("RequestAccessView", "No AI services match “%1”.").arg(state.query);
        } else {
            model.list = RequestFormModel::List::vendors;
            // Taken from the filtered list, so the separator moves as the query narrows it. When
            // there is no such id, the comparison below is false for each row and no separator is
            // drawn.
            const std::optional<QString> lastFeatured = lastFeaturedVendorID(shown);
            for (const AiVendor& vendor : shown)
                model.rows.append(
                    {vendor, state.selected && state.selected->id == vendor.id, vendor.id == lastFeatured});
        }
    }
    model.retryTitle = catalog.isRefreshing ? QCoreApplication::translate("RequestAccessView", "Trying…")
                                            : QCoreApplication::translate("RequestAccessView", "Try again");
    model.retryEnabled = !catalog.isRefreshing;
    for (const QString& code : kAccessRequestDurations)
        model.chips.append({code, accessRequestDurationLabel(code), code == state.duration});
    model.submitTitle = state.busy ? QCoreApplication::translate("RequestAccessView", "Sending…")
                                   : QCoreApplication::translate("RequestAccessView", "Submit request");
    // A selection counts even while the query hides its row.
    model.submitEnabled = state.selected && !state.busy;
    model.error = state.error;
    return model;
}

QString limitedJustification(const QString& text)
{
    // A text that fits comes back whole.
    return firstCharacters(text, RequestFormState::kJustificationLimit);
}

} // namespace vantrel
