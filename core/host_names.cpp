#include "core/host_names.h"

namespace vantrel {

QString normalizedHostName(const QString& text)
{
    return text.trimmed().toLower(); // shares the text, without a copy, when it is already normalised
}

} // namespace vantrel
