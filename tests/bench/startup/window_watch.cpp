/*
 * Opens its own X connection and selects SubstructureNotify on the root window. wait_mapped reads
 * events until it finds the MapNotify of a non-override-redirect window whose _NET_WM_PID equals
 * the pid. Between events it calls look at most every 5 ms and sleeps in poll on the connection
 * for up to 5 ms.
 */
#include "bench/startup/window_watch.hpp"

#include <X11/Xatom.h>
#include <poll.h>

namespace forge::bench {

// With no display, display_ stays null and ok() reports it.
WindowWatch::WindowWatch() : display_(XOpenDisplay(nullptr)) {
  if (!display_) return;
  root_ = DefaultRootWindow(display_);
  pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
  // Without a window manager the programs' top-level windows are children of the root window,
  // so their MapNotify reaches a client that selected SubstructureNotify there.
  XSelectInput(display_, root_, SubstructureNotifyMask);
  // The sync makes sure the selection is in force before any program starts.
  XSync(display_, False);
}

WindowWatch::~WindowWatch() {
  if (display_) XCloseDisplay(display_);
}

// Passing True to XSync discards every queued event.
void WindowWatch::drain() { XSync(display_, True); }

std::optional<WindowWatch::Clock::time_point> WindowWatch::wait_mapped(pid_t pid, Clock::time_point deadline,
                                                                       const std::function<bool()>& look) {
  const int fd = ConnectionNumber(display_);
  auto next_look = Clock::now();
  while (Clock::now() < deadline) {
    while (XPending(display_) > 0) {
      XEvent ev;
      XNextEvent(display_, &ev);
      // The time is taken right after reading the event, before the property round trip below.
      const auto at = Clock::now();
      // The override_redirect check skips menus and tooltips. window_pid costs one round trip per
      // mapped window.
      if (ev.type == MapNotify && ev.xmap.event == root_ && !ev.xmap.override_redirect && window_pid(ev.xmap.window) == pid)
        return at;
    }
    if (Clock::now() >= next_look) {
      if (!look()) return std::nullopt;
      next_look = Clock::now() + std::chrono::milliseconds(5);
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5);
  }
  return std::nullopt;
}

std::optional<pid_t> WindowWatch::window_pid(Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<pid_t> pid;
  // Asks for one 32-bit item. Xlib hands format-32 data back as longs, hence the unsigned long
  // read.
  if (XGetWindowProperty(display_, w, pid_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && type == XA_CARDINAL && format == 32 && count == 1)
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  // data is freed whenever it was returned, even if the checks above rejected it.
  if (data) XFree(data);
  return pid;
}

}  // namespace forge::bench
