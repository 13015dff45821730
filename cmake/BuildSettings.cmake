# Build settings compiled into one generated header (core/build_settings.h).
set(VANTREL_WEB_ORIGIN "https://app.vantrel.ai" CACHE STRING "Device API web origin (scheme and host, no trailing slash)")
set(VANTREL_REALTIME_GATEWAY "realtime.vantrel.ai" CACHE STRING "Host of the realtime WebSocket gateway")
set(VANTREL_CRASH_REPORT_ENDPOINT "https://crash.vantrel.ai/api/reports" CACHE STRING "Crash-report upload endpoint; empty disables uploads")
set(VANTREL_TEAM_IDENTIFIER "K7PV2RX9DW" CACHE STRING "Team identifier in front of the app group and service names")
set(VANTREL_SUPPORT_EMAIL "support@vantrel.ai" CACHE STRING "Support e-mail address shown to users")
set(VANTREL_MAKER_DOMAIN "vantrel.ai" CACHE STRING "The maker's web-site domain shown to users")
set(VANTREL_BUILD_NUMBER "1" CACHE STRING "Bundle version of this build")
set(VANTREL_DNS_RELAY_SOCKET_MARK "0x5654" CACHE STRING "Firewall mark on the DNS relay's sockets; the tunnel's routing rules let marked packets bypass the tunnel")
