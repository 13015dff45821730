#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>

namespace vantrel {

// The named symbol images the views ask for, drawn from the embedded icon set and tinted.
bool hasSymbol(const QString& name);
// The embedded file behind a name, or none for a name without a symbol.
std::optional<QString> symbolResource(const QString& name);
QStringList symbolNames();

// The side of a symbol set beside text of `fontSize`.
inline double symbolSide(double fontSize)
{
    return fontSize * 1.05;
}

// Draws the symbol fitted into `rect` in `color`; draws nothing for an unknown name.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);

} // namespace vantrel
