#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;

namespace vantrel {

class AppSession;
class BrandLabel;
class StyledButton;

// The card shown while the daemon holds another account's link: keep that account, or switch this
// computer to the account just linked (an administrator approves it).
//
// Use: `auto* notice = new LinkConflictNotice(parent); bindLinkConflictNotice(*notice, session);` and show
// it while `AppSession::linkConflict` holds (the container decides). The binding keeps the notice in step
// with the session and runs both actions; a notice built from a model alone (gallery, tests) only emits
// `keepCurrentClicked` and `switchAccountClicked`.

// What the notice shows, from the session's conflict error and whether a switch runs.
struct LinkConflictNoticeModel
{
    std::optional<QString> error;
    QString switchTitle;
    bool switchEnabled = true;
    // Keeping the current account while a switch runs would drop the link the switch is handing over.
    bool keepEnabled = true;

    bool operator==(const LinkConflictNoticeModel&) const = default;
};

LinkConflictNoticeModel linkConflictNoticeModel(std::optional<QString> error, bool resolving);
LinkConflictNoticeModel linkConflictNoticeModel(const AppSession& session);

class LinkConflictNotice : public QWidget
{
    Q_OBJECT

public:
    explicit LinkConflictNotice(QWidget* parent = nullptr);
    explicit LinkConflictNotice(const LinkConflictNoticeModel& model, QWidget* parent = nullptr);

    const LinkConflictNoticeModel& model() const { return m_model; }
    void setModel(const LinkConflictNoticeModel& model);

    QAbstractButton* keepButton() const;
    QAbstractButton* switchButton() const;

signals:
    void keepCurrentClicked();
    void switchAccountClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LinkConflictNoticeModel m_model;
    BrandLabel* m_error;
    StyledButton* m_keep;
    StyledButton* m_switch;
};

// Redraws the notice on the session's changes; keep calls `dismissLinkConflict`, switch starts
// `replaceLinkedAccount`. The session outlives the notice.
void bindLinkConflictNotice(LinkConflictNotice& notice, AppSession& session);

} // namespace vantrel
