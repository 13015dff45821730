#pragma once

#include "agent/views/popover/request_form_model.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace vantrel {

class BrandLabel;
class FlowLayout;
class Reveal;
class StyledButton;
class VendorLogoCache;

// The form in which the user asks for access to one AI service: search, the catalog's services, the
// duration, an optional justification, the error of the last attempt and the submit button. It keeps what
// the user enters for as long as it exists; the catalog comes from outside. Escape while focus is inside
// leaves the form and goes no further, so the popover around it stays open.
class RequestAccessView : public QWidget
{
    Q_OBJECT

public:
    // `logos` defaults to the process's logo cache.
    explicit RequestAccessView(RequestFormCatalog catalog, RequestFormState state = {}, QWidget* parent = nullptr,
        VendorLogoCache* logos = nullptr);
    ~RequestAccessView() override;

    void setCatalog(RequestFormCatalog catalog);
    const RequestFormCatalog& catalog() const { return m_catalog; }
    const RequestFormState& state() const { return m_state; }
    RequestFormModel model() const { return requestFormModel(m_catalog, m_state); }

    // A submission starts (busy, the last error cleared) or ends.
    void beginSubmission();
    void endSubmission(std::optional<QString> error);

    // Leaves the form: emits `closeRequested` the first time only, so a late ending of an old submission
    // never takes away the form the user is looking at now.
    void leave();

signals:
    void closeRequested();
    void submitRequested();
    void retryRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QVBoxLayout* layout);
    QWidget* buildSearchField();
    QWidget* buildVendorList();
    QWidget* buildDurationPicker();
    QWidget* buildJustificationField();
    void setState(RequestFormState state);
    void render();
    QWidget* listPage(RequestFormModel::List list) const;
    void renderList(const RequestFormModel& model);
    void renderVendorRows(const RequestFormModel& model);
    void buildVisibleRows();
    void justificationEdited();

    VendorLogoCache* m_logos;
    RequestFormCatalog m_catalog;
    RequestFormState m_state;
    bool m_left = false;
    QList<RequestFormModel::VendorRow> m_shownRows;
    // The services the list showed last; a change cross-fades the list.
    QStringList m_listedIds;
    qsizetype m_builtRows = 0;

    QLineEdit* m_search = nullptr;
    StyledButton* m_clearSearch = nullptr;
    QWidget* m_listArea = nullptr;
    QStackedLayout* m_listStack = nullptr;
    QWidget* m_placeholder = nullptr;
    QWidget* m_failure = nullptr;
    StyledButton* m_retry = nullptr;
    BrandLabel* m_noMatch = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsPage = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<StyledButton*> m_chips;
    QPlainTextEdit* m_justification = nullptr;
    BrandLabel* m_error = nullptr;
    Reveal* m_errorSlot = nullptr;
    StyledButton* m_submit = nullptr;
    // The search outline follows the application's focus; cut before the children go, since their
    // destruction moves focus while the outline is half torn down.
    QMetaObject::Connection m_searchFocus;
};

} // namespace vantrel
