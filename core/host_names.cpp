#include "core/host_names.h"

namespace vantrel {

QString normalizedHostName(QStringView text)
{
    return text.trimmed().toString().toLower();
}

} // namespace vantrel
