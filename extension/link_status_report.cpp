/*
 * Turns repeated polling of one check into output on changes only.
 */
#include "extension/link_status_report.h"

using namespace Qt::StringLiterals;

namespace vantrel {

const QString LinkStatusReport::kNotLinkedText = u"not linked: nothing is blocked until a user links this computer"_s;

LinkStatusReport::LinkStatusReport(LinkCheck linked, ServiceStatus& status, const Logger& log)
    : m_linked(std::move(linked))
    , m_status(status)
    , m_log(log)
{ }

void LinkStatusReport::update()
{
    const bool linked = m_linked();
    // An optional without a value equals neither true nor false, so the first update always goes
    // on; a linked start then clears the text and logs nothing.
    if (m_wasLinked == linked)
        return;
    m_wasLinked = linked;
    if (linked) {
        m_status.setText(QString());
        return;
    }
    m_log.notice(kNotLinkedText);
    m_status.setText(kNotLinkedText);
}

} // namespace vantrel
