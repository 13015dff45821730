#pragma once

#include "tools/device_service_emulator/emulator_state.h"
#include "tools/device_service_emulator/emulator_types.h"

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>

namespace vantrel::emulator {

using Handler = std::function<EmulatorReply(const ReceivedRequest&, EmulatorState&)>;
// Handlers by method and path (without query). A path ending in "/*" takes every path beneath it that
// has no route of its own.
using Routes = QMap<QPair<QByteArray, QString>, Handler>;

// One function per endpoint group, each adding its routes.
void addCatalogEndpoints(Routes& routes);
void addDevicePolicyEndpoints(Routes& routes);
void addTokenEndpoints(Routes& routes);
void addProvisioningEndpoints(Routes& routes);
void addDeviceAuthorizationEndpoints(Routes& routes);
void addAccessRequestEndpoints(Routes& routes);

// The device-code grant of the token endpoint.
EmulatorReply deviceCodeGrant(const QJsonObject& body, EmulatorState& state);

} // namespace vantrel::emulator
