#pragma once

#include "agent/session/catalog_load_state.h"
#include "core/ai_vendor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// The durations a request can ask for, in the order the form offers them.
inline const QStringList kAccessRequestDurations = {QStringLiteral("15m"), QStringLiteral("30m"), QStringLiteral("1h"),
    QStringLiteral("2h"), QStringLiteral("4h"), QStringLiteral("1d"), QStringLiteral("permanent")};

// What the user has entered in one opening of the request form. It lives only as long as the form.
struct RequestFormState
{
    static constexpr int kJustificationLimit = 500;

    QString query;
    // A copy taken when the row was picked; it stays picked while a search hides it.
    std::optional<AiVendor> selected;
    QString duration = QStringLiteral("1h");
    QString justification;
    // The text of the last failed submission.
    std::optional<QString> error;
    bool busy = false;

    bool operator==(const RequestFormState&) const = default;
};

// The catalog as the form reads it from the session.
struct RequestFormCatalog
{
    QList<AiVendor> vendors;
    CatalogLoadState loadState = CatalogLoadState::loading;
    bool isRefreshing = false;

    bool operator==(const RequestFormCatalog&) const = default;
};

// Everything the form shows, derived afresh from the catalog and the form's state.
struct RequestFormModel
{
    // What fills the AI-service list.
    enum class List { loading, failed, noMatch, vendors };

    struct VendorRow
    {
        AiVendor vendor;
        bool selected = false;
        // Featured services come first; a line under the last of them sets them apart.
        bool separatorBelow = false;

        bool operator==(const VendorRow&) const = default;
    };

    struct Chip
    {
        QString code;
        QString label;
        bool selected = false;

        bool operator==(const Chip&) const = default;
    };

    List list = List::loading;
    QList<VendorRow> rows;
    QString noMatchText;
    QString retryTitle;
    bool retryEnabled = true;
    QList<Chip> chips;
    QString submitTitle;
    bool submitEnabled = false;
    std::optional<QString> error;
};

RequestFormModel requestFormModel(const RequestFormCatalog& catalog, const RequestFormState& state);

// The justification kept to at most the first 500 user-perceived characters.
QString limitedJustification(const QString& text);

} // namespace vantrel
