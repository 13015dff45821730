#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

namespace vantrel {

// One argument or reply of a local-service call: nothing, a document's bytes, a text or a Boolean.
using IpcValue = std::variant<std::monostate, QByteArray, QString, bool>;

} // namespace vantrel
