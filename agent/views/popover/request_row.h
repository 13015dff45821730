#pragma once

#include "agent/views/popover/request_list_model.h"

#include <QTimer>
#include <QWidget>

#include <optional>

namespace vantrel {

class ClampedText;
class StyledButton;
class VendorLogo;
class VendorLogoCache;

// One access request: logo, name, status pill, summary with how long ago it was asked for, the end of an
// approved grant, the justification and, while pending, the cancel button. Its relative times are redrawn
// only as often as they change.
class RequestRow : public QWidget
{
    Q_OBJECT

public:
    RequestRow(RequestListRow row, VendorLogoCache* logos, QWidget* parent = nullptr);

    void setRow(RequestListRow row);
    const RequestListRow& row() const { return m_row; }

    // While true the cancel button reads "Cancelling…" and is disabled; starting a cancel clears its error.
    void setCancelling(bool cancelling);
    bool isCancelling() const { return m_cancelling; }
    // Why the last cancel failed, shown below the cancel button.
    void setCancelError(std::optional<QString> error);
    std::optional<QString> cancelError() const;

signals:
    void cancelRequested();

private:
    void refresh();
    void scheduleRefresh();

    RequestListRow m_row;
    RequestRowTexts m_texts;
    bool m_cancelling = false;
    QTimer m_refresh;

    VendorLogo* m_logo;
    ClampedText* m_title;
    QWidget* m_pill;
    ClampedText* m_subtitle;
    ClampedText* m_accessEnds;
    ClampedText* m_justification;
    StyledButton* m_cancel;
    ClampedText* m_cancelError;
};

} // namespace vantrel
