#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vantrel {

// Named contexts of a crash or error event ("device", "os", ...), each a dictionary of values.
using CrashContexts = QMap<QString, QVariantMap>;

} // namespace vantrel
