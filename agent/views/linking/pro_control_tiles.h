#pragma once

#include "agent/views/linking/illustration_painting.h"

#include <QPainter>
#include <QString>
#include <QStringList>

#include <vector>

namespace vantrel {

// The tiles of the pro-control stage: this computer's plan with one row per AI service, and the approver's
// tile with its request card. Looks that switch are levels or changes, so any moment can be painted.

enum class PlanRowState {
    pending,
    blocked,
    allowed,
};

// One service on the plan: its shield icon, name and, while allowed, a "1h" badge.
struct PlanRow
{
    static constexpr double kHeight = 24;

    QString name;
    Change<PlanRowState> state;

    void paint(QPainter& painter, const QRectF& frame) const;
};

// "Approved · 1h" on a `Success` capsule.
struct ApprovalBadge
{
    static QSizeF size();
    void paint(QPainter& painter, QPointF centre) const;
};

struct PlanTile
{
    static constexpr double kWidth = 150;
    // The services in the order of the rows.
    static inline const QStringList kServices {
        QStringLiteral("ChatGPT"), QStringLiteral("Gemini"), QStringLiteral("Claude"), QStringLiteral("Copilot")};

    QString title;
    QString symbol;
    double active = 0;
    // Paired with the services by position; extra entries on either side are left out.
    std::vector<Change<PlanRowState>> rows;
    double showsApproval = 0;

    double idealHeight() const;
    void paint(QPainter& painter, const QRectF& frame) const;
};

struct ApproverTile
{
    static constexpr double kWidth = 134;

    double showsRequest = 0;
    Change<bool> approved;

    static double idealHeight();
    void paint(QPainter& painter, const QRectF& frame) const;
};

} // namespace vantrel
