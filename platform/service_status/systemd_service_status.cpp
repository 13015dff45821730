#include "platform/service_status/systemd_service_status.h"

#include <systemd/sd-daemon.h>

namespace vantrel {

void SystemdServiceStatus::setText(const QString& text)
{
    // A line break would start another assignment of the message.
    QString line = text;
    line.replace(u'\n', u' ');
    ::sd_notify(0, QByteArray("STATUS=" + line.toUtf8()).constData());
}

} // namespace vantrel
