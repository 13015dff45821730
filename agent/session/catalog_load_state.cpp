/*
 * Builds the message from a Markdown template that takes the support address twice, as link text
 * and as mail target; if the template does not parse, one plain run carries the same message.
 */
#include "agent/session/catalog_load_state.h"

#include "core/kit/build_settings.h"

namespace vantrel {

StyledText catalogLoadFailureMessage()
{
    const QString address = QString::fromUtf8(build::kSupportEmail);
    if (auto styled = parseMarkdown(
            QStringLiteral("Couldn't load the list of AI services. Try again, or please contact [%1](mailto:%1).")
                .arg(address)))
        return *std::move(styled);
    static const QString kPlain
        = QStringLiteral("Couldn't load the list of AI services. Try again, or please contact %1.").arg(address);
    return StyledText {{StyledRun {kPlain, std::nullopt}}};
}

} // namespace vantrel
