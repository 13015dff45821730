// Helper of the namespace test, run inside the test's namespace:
//   serve <tun>           answers the TUN link with the read loop and the relay until stdin closes; on an "s"
//                         read from stdin, prints "stalled" and keeps its main thread from its event loop until
//                         the next byte
//   icmp <IPv4 address>   sends one echo request; prints "answered" or "silent" after a second
#include "core/kit/build_settings.h"
#include "extension/packet_answer_loop.h"
#include "platform/packet_flow/tun_packet_flow.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantrel;

namespace {

int serve(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto flow = TunPacketFlow::open(QString::fromLocal8Bit(argv[2]));
    if (!flow)
        return 1;
    auto relay = std::make_unique<DNSBootstrapRelay>(makeLinuxUDPConnector(build::kDNSRelaySocketMark));
    PacketAnswerLoop loop(*flow, *relay, {});
    loop.start();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            app.quit();
            return;
        }
        // As a daemon whose main thread is busy with something else for a while.
        if (byte == 's') {
            std::puts("stalled");
            std::fflush(stdout);
            while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) { }
        }
    });
    std::puts("ready");
    std::fflush(stdout);
    const int code = app.exec();
    // The relay answers through the loop, which reads on the flow's thread: reading ends first.
    flow->stopReading();
    relay.reset();
    return code;
}

int icmpProbe(const char* address)
{
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return 1;
    sockaddr_in to {};
    to.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &to.sin_addr) != 1)
        return 1;
    std::uint8_t echo[16] = {ICMP_ECHO, 0, 0, 0, 0x12, 0x34, 0, 1};
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < sizeof echo; i += 2)
        sum += std::uint32_t {echo[i]} << 8 | echo[i + 1];
    sum = (sum & 0xFFFF) + (sum >> 16);
    echo[2] = static_cast<std::uint8_t>(~sum >> 8);
    echo[3] = static_cast<std::uint8_t>(~sum);
    ::sendto(fd, echo, sizeof echo, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd waiting {fd, POLLIN, 0};
    bool answered = false;
    while (!answered && ::poll(&waiting, 1, 1000) > 0) {
        std::uint8_t packet[256];
        const auto length = ::recv(fd, packet, sizeof packet, 0);
        answered = length >= 28 && packet[20] == ICMP_ECHOREPLY && std::memcmp(packet + 12, &to.sin_addr, 4) == 0;
    }
    ::close(fd);
    std::puts(answered ? "answered" : "silent");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "serve") == 0)
        return serve(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "icmp") == 0)
        return icmpProbe(argv[2]);
    std::fprintf(stderr, "usage: %s serve <tun> | icmp <address>\n", argv[0]);
    return 2;
}
