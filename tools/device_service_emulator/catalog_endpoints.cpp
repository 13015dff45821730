#include "tools/device_service_emulator/endpoints.h"

namespace vantrel::emulator {

void addCatalogEndpoints(Routes& routes)
{
    // The catalog is public: no bearer token needed.
    routes.insert({"GET", QStringLiteral("/api/ai-vendors")}, [](const ReceivedRequest&, EmulatorState& state) {
        return EmulatorReply::data(QJsonObject {{QStringLiteral("vendors"), state.vendors}});
    });
}

} // namespace vantrel::emulator
