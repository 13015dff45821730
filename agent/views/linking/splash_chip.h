#pragma once

#include "agent/views/linking/illustration_painting.h"
#include "agent/views/popover/design_tokens.h"

#include <QPainter>
#include <QString>

namespace vantrel {

// A pill that names one protected surface or tells a step: symbol and title in `tint` on a tinted capsule
// while active, `InkMuted` on `Surface` otherwise.
struct SplashChip
{
    QString symbol;
    QString title;
    BrandColor tint = BrandColor::Brand;
    double active = 0;

    QSizeF size() const;
    void paint(QPainter& painter, QPointF centre) const;

    // A status chip's identity is its title: a new title fades in over the old one.
    bool operator==(const SplashChip& other) const { return title == other.title; }
};

void paintStatusChip(QPainter& painter, const Change<SplashChip>& chip, QPointF centre);

} // namespace vantrel
