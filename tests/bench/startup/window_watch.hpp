// "Shown", seen from outside the same way for every program: an X client selects
// SubstructureNotify on the root window and takes the moment it reads the MapNotify of the
// program's top-level window (the window whose _NET_WM_PID is the program's process). The event
// wakes the client at once; between events it wakes every few milliseconds to look around.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace forge::bench {

class WindowWatch {
 public:
  using Clock = std::chrono::steady_clock;

  WindowWatch();
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;
  bool ok() const { return display_ != nullptr; }

  // Forgets the events of earlier runs.
  void drain();

  // The moment the first top-level window of `pid` was mapped; none when `deadline` passes or
  // `look` (called between events, at most every 5 ms) answers false: the program has ended.
  std::optional<Clock::time_point> wait_mapped(pid_t pid, Clock::time_point deadline, const std::function<bool()>& look);

 private:
  std::optional<pid_t> window_pid(Window w);

  Display* display_;
  Window root_ = 0;
  Atom pid_atom_ = None;
};

}  // namespace forge::bench
