#pragma once

#include "platform/netlink/netlink_socket.h"
#include "platform/path_monitor/path_monitor.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vantrel {

// The path over rtnetlink: satisfied while a usable default route (IPv4 or IPv6) leaves through a link
// other than the tunnel's. The tunnel's own link is left out of both the status and the change reports,
// so that configuring the tunnel does not read as a change of network.
class NetlinkPathMonitor final : public PathMonitor
{
public:
    explicit NetlinkPathMonitor(QString tunnelLinkName);
    ~NetlinkPathMonitor() override;

    void start(UpdateHandler onUpdate) override;
    void cancel() override;

private:
    void onNotification();
    void report();
    PathStatus currentStatus();
    bool isAboutOtherLink(const nlmsghdr* message, int tunnelIndex) const;

    QString m_tunnelLinkName;
    UpdateHandler m_onUpdate;
    std::unique_ptr<NetlinkSocket> m_events;
    std::unique_ptr<NetlinkSocket> m_queries;
    // Owns the notifier and the first report's timer; deleting it stops both.
    std::unique_ptr<QObject> m_context;
};

} // namespace vantrel
