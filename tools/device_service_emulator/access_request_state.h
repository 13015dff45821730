#pragma once

#include <QJsonArray>

namespace vantrel::emulator {

// The device's access requests as the emulated service lists them: newest first, each a JSON object
// with the service's keys. Tests may seed `items` directly.
struct AccessRequestState
{
    QJsonArray items;
    int submitted = 0;
};

} // namespace vantrel::emulator
