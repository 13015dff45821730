#pragma once

#include <QFont>

namespace vantrel {

// Registers the embedded brand and UI fonts with the application; once per process, before any view is
// shown. A font that cannot be registered is left out silently and its text falls back to a substitute.
void registerBrandFonts();

// "Sora-SemiBold", the wordmark's font. Sizes are logical pixels.
QFont brandFont(double size);
// The interface font every other text uses, at `size` logical pixels.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);

} // namespace vantrel
