#pragma once

struct xcb_connection_t;

namespace vantrel {

// Whether translucent windows are blended with what lies behind them right now, asked of the window system
// anew on each call. On X11 only while a compositing manager runs, which owns the selection
// "_NET_WM_CM_S<screen>" of the application's screen; Wayland always composites; other platforms (offscreen,
// a framebuffer) do not.
bool windowSystemComposites();

// The X11 question on any connection: whether the selection "_NET_WM_CM_S<screen>" has an owner.
bool compositingManagerRuns(xcb_connection_t* connection, int screen);

} // namespace vantrel
