#pragma once

#include "platform/service_status/service_status.h"

#include <QStringList>

namespace vantrel {

// Keeps every text it is given, in order.
class FakeServiceStatus final : public ServiceStatus
{
public:
    void setText(const QString& text) override { texts.append(text); }

    QStringList texts;
};

} // namespace vantrel
