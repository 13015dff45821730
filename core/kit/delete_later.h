#pragma once

#include <QObject>

namespace vantrel {

// Deleter for objects that may still be inside one of their own signals when their owner lets go.
struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace vantrel
