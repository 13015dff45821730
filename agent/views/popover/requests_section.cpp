/*
 * Shows a list of access requests under a tab picker, switching between a placeholder, an empty
 * state and a scrolling list. Data comes in through `setModel`, which picks the page and has
 * `renderRows` match the row widgets to the model by request id. User input goes out through the
 * action callbacks, and the picker, rows and footer change when a new model or a finished cancel
 * arrives. Scrolling, resizing and new models all lead to `noticeShownRows`, which finds rows that
 * have just come on screen and may ask for the next page.
 */
#include "agent/views/popover/requests_section.h"

#include "agent/views/popover/activity_indicator.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_label.h"
#include "agent/views/popover/clipping_area.h"
#include "agent/views/popover/request_list_skeleton.h"
#include "agent/views/popover/request_row.h"
#include "agent/views/scroll_cue.h"
#include "agent/views/popover/segmented_picker.h"
#include "agent/views/popover/symbols.h"
#include "agent/views/transitions.h"
#include "agent/views/view_environment.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Also enters `minimumSizeHint`, which takes it off both sides to get the width left for the
// content.
constexpr int kPadding = 20;

// Same order as `kAccessRequestTabs`, because the picker reports a plain index that is looked up
// in that array.
QStringList tabTitles()
{
    QStringList titles;
    for (const AccessRequestTab tab : kAccessRequestTabs)
        titles.append(accessRequestTabTitle(tab));
    return titles;
}

// A tab that isn't in the array yields the array's length, an index at which the picker highlights
// no segment.
int tabIndex(AccessRequestTab tab)
{
    return int(
        std::find(std::begin(kAccessRequestTabs), std::end(kAccessRequestTabs), tab) - std::begin(kAccessRequestTabs));
}

// The empty state's tray, muted a little further.
class TraySymbol final : public QWidget
{
public:
    TraySymbol() { setFixedSize(int(std::ceil(symbolSide(26))), int(std::ceil(symbolSide(26)))); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintSymbol(painter, QStringLiteral("tray"), rect(), brandColor(BrandColor::InkMuted, 0.7));
    }
};

// A divider between two rows.
class RowDivider final : public QWidget
{
public:
    RowDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), brandColor(BrandColor::Border)); }
};

} // namespace

RequestsSection::RequestsSection(
    RequestsSectionModel model, RequestsSectionActions actions, QWidget* parent, VendorLogoCache* logos)
    : RoundedPanel(22, parent)
    , m_model(std::move(model))
    , m_actions(std::move(actions))
    , m_logos(logos)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(14);
    QFont headerFont = systemFont(18, QFont::Bold);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    auto* header = new BrandLabel(headerFont, BrandColor::Ink, false);
    header->setText(QCoreApplication::translate("RequestsSection", "Access requests"));
    layout->addWidget(header);

    m_picker = new SegmentedPicker(tabTitles());
    m_picker->setAccessibleName(QCoreApplication::translate("RequestsSection", "Status"));
    // Only passes the choice on. The highlight moves when a model with the new tab comes back
    // through `setModel`.
    connect(m_picker, &SegmentedPicker::picked, this, [this](int index) {
        if (m_actions.selectTab)
            m_actions.selectTab(kAccessRequestTabs[index]);
    });
    layout->addWidget(m_picker);

    m_content = new QStackedLayout;
    m_skeleton = new RequestListSkeleton(3);
    auto* skeletonPage = new QWidget;
    auto* skeletonColumn = new QVBoxLayout(skeletonPage);
    skeletonColumn->setContentsMargins(0, 0, 0, 0);
    skeletonColumn->addWidget(m_skeleton);
    skeletonColumn->addStretch();
    // Must stay the first page added: `setModel` reaches the placeholder as widget 0.
    m_content->addWidget(skeletonPage);
    m_empty = buildEmptyState();
    m_content->addWidget(m_empty);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* listPage = new QWidget;
    m_list = new QVBoxLayout(listPage);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_loadingMore = new ActivityIndicator(ActivityIndicator::Size::small, BrandColor::InkMuted);
    m_loadingMore->setAccessibleName(QCoreApplication::translate("RequestsSection", "Loading"));
    // The footer and the stretch after it are the list's last two items for good. `renderRows`
    // counts on exactly two trailing items and puts the rows in front of them.
    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 14, 0, 14);
    footerRow->addWidget(m_loadingMore, 0, Qt::AlignCenter);
    m_list->addWidget(footer);
    m_list->addStretch();
    m_scroll->setWidget(listPage);
    // Setting the widget turns its background on; the panel behind shows through instead.
    listPage->setAutoFillBackground(false);
    m_content->addWidget(m_scroll);
    // The rows give way to the header and tabs, down to one row, within the card's padding.
    layout->addWidget(clippingArea(m_content), 1);
    // The rows' bar lies in the card's padding beside them.
    new ScrollCue(*m_scroll, *this, kPadding / 2, 0);

    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &RequestsSection::noticeShownRows);
    // Comes last, as it fills widgets created above and needs the pages in place.
    setModel(m_model);
}

QWidget* RequestsSection::buildEmptyState()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(8);
    column->addStretch();
    column->addWidget(new TraySymbol, 0, Qt::AlignHCenter);
    m_emptyTitle = new BrandLabel(systemFont(15, QFont::DemiBold), BrandColor::Ink, false);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    column->addWidget(m_emptyTitle);
    auto* hint = new BrandLabel(systemFont(13), BrandColor::InkMuted, true);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    hint->setText(QCoreApplication::translate(
        "RequestsSection", "Need an AI tool for a while? Send a request and your approver will see it right away."));
    column->addWidget(hint);
    column->addStretch();
    return page;
}

void RequestsSection::setModel(RequestsSectionModel model)
{
    m_model = std::move(model);
    m_picker->setCurrentIndex(tabIndex(m_model.tab));
    m_emptyTitle->setText(m_model.emptyTitle);
    // The placeholder, the empty state and the list take over from one another by cross-fading.
    const AnimationCurve contentChange = AnimationCurve::easeInOut(0.2);
    switch (m_model.content) {
    case RequestsSectionModel::Content::skeleton:
        crossFade(*m_content, m_content->widget(0), contentChange);
        break;
    case RequestsSectionModel::Content::empty:
        crossFade(*m_content, m_empty, contentChange);
        break;
    case RequestsSectionModel::Content::list:
        crossFade(*m_content, m_scroll, contentChange);
        break;
    }
    renderRows();
    // Hides the whole footer and not just the spinner, so its 14 px margins above and below take
    // no room either.
    m_loadingMore->parentWidget()->setVisible(m_model.loadingMore);
    // What the content needs at least changed with it.
    updateGeometry();
    // Rows take their places once the layout has run; which of them are on screen is known only then.
    QTimer::singleShot(0, this, &RequestsSection::noticeShownRows);
}

void RequestsSection::renderRows()
{
    // Rows are kept by request id, so a row keeps its own state (a cancel under way) across reloads.
    QHash<QString, RequestRow*> kept;
    // Empties the list from the front down to the footer and stretch. Deleting a layout item
    // leaves its widget alive, so rows still in the model move to `kept`, while dividers and rows
    // that are gone are deleted here.
    while (m_list->count() > 2) {
        QLayoutItem* item = m_list->takeAt(0);
        QWidget* widget = item->widget();
        delete item;
        auto* row = qobject_cast<RequestRow*>(widget);
        if (row && !kept.contains(row->row().request.id)
            && std::any_of(m_model.rows.cbegin(), m_model.rows.cend(),
                [row](const RequestListRow& r) { return r.request.id == row->row().request.id; })) {
            kept.insert(row->row().request.id, row);
            continue;
        }
        delete widget;
    }
    m_rows.clear();
    int at = 0;
    for (const RequestListRow& entry : m_model.rows) {
        // A repeated id gets one row, at its first position: ids a, b, a give row a, a divider and
        // row b, at layout positions 0, 1 and 2.
        if (m_rows.contains(entry.request.id))
            continue;
        RequestRow* row = kept.take(entry.request.id);
        if (row) {
            // The click connection made when the row was created still holds, since a row is
            // reused only for the same id.
            row->setRow(entry);
        } else {
            row = new RequestRow(entry, m_logos);
            // A copy, because `entry` refers into the model, which the next `setModel` replaces
            // while the connection lives on.
            const QString id = entry.request.id;
            connect(row, &RequestRow::cancelRequested, this, [this, row, id] {
                if (m_actions.cancel)
                    runCancel(row, m_actions.cancel, id);
            });
        }
        if (at > 0)
            m_list->insertWidget(at++, new RowDivider);
        m_list->insertWidget(at++, row);
        m_rows.insert(entry.request.id, row);
    }
    qDeleteAll(kept);
    // Forgets the ids that have left the list, so a request that returns later counts as newly
    // shown.
    for (auto it = m_shownRows.begin(); it != m_shownRows.end();)
        it = m_rows.contains(*it) ? std::next(it) : m_shownRows.erase(it);
}

// The cancel may outlast the row, as the list can be rebuilt in the meantime, hence the guarded
// pointer that is tested after the wait. The callback and id are taken by value so that they live
// in the coroutine, and being static it needs nothing of the section.
QCoro::Task<> RequestsSection::runCancel(
    QPointer<RequestRow> row, std::function<QCoro::Task<std::optional<QString>>(QString)> cancel, QString id)
{
    auto failure = co_await cancel(id);
    if (!row)
        co_return;
    // The button is released before the result is set; an empty result leaves the error hidden.
    row->setCancelling(false);
    row->setCancelError(std::move(failure));
}

void RequestsSection::loadMoreIfNeeded(int index)
{
    if (loadsMoreAt(index, int(m_model.rows.size()), m_model.hasCursor) && m_actions.loadMore)
        m_actions.loadMore();
}

// Calls `loadMoreIfNeeded` once for each appearance of a row: `m_shownRows` remembers what is on
// screen, and a row that scrolls out is dropped so that its return counts again. While another
// page is current nothing is updated.
void RequestsSection::noticeShownRows()
{
    if (m_content->currentWidget() != m_scroll || !m_scroll->isVisible())
        return;
    // The visible part in the list page's coordinates, which the rows' geometry uses too. Scrolled
    // to 200 with a viewport 300 high it covers 200 to 499, so a row starting at 480 counts as
    // shown although it is cut off.
    const QRect visible(QPoint(0, m_scroll->verticalScrollBar()->value()), m_scroll->viewport()->size());
    for (int index = 0; index < m_model.rows.size(); ++index) {
        const QString& id = m_model.rows[index].request.id;
        RequestRow* row = m_rows.value(id);
        const bool onScreen = row && row->geometry().intersects(visible);
        if (!onScreen) {
            m_shownRows.remove(id);
            continue;
        }
        if (m_shownRows.contains(id))
            continue;
        m_shownRows.insert(id);
        loadMoreIfNeeded(index);
    }
}

QSize RequestsSection::minimumSizeHint() const
{
    // The content area may be cut down to one row of the list (which then scrolls) or of the placeholder, but
    // never into the empty state, whose hint is a message of its own.
    const int width = std::max(0, this->width() - 2 * kPadding);
    int floor = RequestListSkeleton::kRowHeight;
    if (m_model.content == RequestsSectionModel::Content::empty)
        floor = m_empty->hasHeightForWidth() ? m_empty->heightForWidth(width) : m_empty->minimumSizeHint().height();
    const QSize above = RoundedPanel::minimumSizeHint();
    return {above.width(), above.height() + floor};
}

// A taller card can reveal rows without moving the scroll bar, so its signal alone isn't enough.
// The check waits for the event loop, when the new geometry has reached the rows.
void RequestsSection::resizeEvent(QResizeEvent* event)
{
    RoundedPanel::resizeEvent(event);
    QTimer::singleShot(0, this, &RequestsSection::noticeShownRows);
}

} // namespace vantrel
