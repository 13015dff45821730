#pragma once

#include "agent/views/popover/request_list_model.h"
#include "agent/views/popover/rounded_panel.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

#include <qcorotask.h>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace vantrel {

class ActivityIndicator;
class BrandLabel;
class RequestListSkeleton;
class RequestRow;
class SegmentedPicker;
class VendorLogoCache;

// What the section asks of the session. Any of them may be left empty (the gallery does).
struct RequestsSectionActions
{
    std::function<void(AccessRequestTab)> selectTab;
    std::function<void()> loadMore;
    // Cancels the request with the id and reloads the list; the row stays "Cancelling…" until it ends, then
    // shows the failure's text, if the cancel failed.
    std::function<QCoro::Task<std::optional<QString>>(QString id)> cancel;
};

// The card of the device's access requests: its status filter and, below it, the pulsing placeholder,
// the empty state of the filter, or the rows, with the next page asked for before the last row is reached.
class RequestsSection : public RoundedPanel
{
    Q_OBJECT

public:
    // `logos` defaults to the process's logo cache.
    explicit RequestsSection(RequestsSectionModel model, RequestsSectionActions actions = {}, QWidget* parent = nullptr,
        VendorLogoCache* logos = nullptr);

    void setModel(RequestsSectionModel model);
    const RequestsSectionModel& model() const { return m_model; }

    // The row showing the request with the id, if it is in the list.
    RequestRow* row(const QString& id) const { return m_rows.value(id); }
    QScrollArea* scrollArea() const { return m_scroll; }

    // Called when the row at `index` comes on screen.
    void loadMoreIfNeeded(int index);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildEmptyState();
    void renderRows();
    void noticeShownRows();
    static QCoro::Task<> runCancel(
        QPointer<RequestRow> row, std::function<QCoro::Task<std::optional<QString>>(QString)> cancel, QString id);

    RequestsSectionModel m_model;
    RequestsSectionActions m_actions;
    VendorLogoCache* m_logos;
    QHash<QString, RequestRow*> m_rows;
    QSet<QString> m_shownRows;

    SegmentedPicker* m_picker;
    QStackedLayout* m_content;
    RequestListSkeleton* m_skeleton;
    QWidget* m_empty;
    BrandLabel* m_emptyTitle;
    QScrollArea* m_scroll;
    QVBoxLayout* m_list;
    ActivityIndicator* m_loadingMore;
};

} // namespace vantrel
