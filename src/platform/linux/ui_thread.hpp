// The UI thread: the thread that runs the GTK main loop. Work from other threads is queued to it
// in order (first posted, first run); nothing here blocks the UI thread.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace forge::platform::ui {

// Marks the calling thread as the UI thread (the builder does this before the loop starts).
void adopt_current_thread();
bool on_ui_thread();

// Queues `work` to run on the UI thread, after everything posted before it. Also from the UI
// thread itself: the work then runs in a later loop iteration, never inside the caller.
void post(std::function<void()> work);

// Runs `work` at once when called on the UI thread, else posts it.
void run(std::function<void()> work);

// Runs `work` on the UI thread and waits for its result (inline on the UI thread). Never call it
// from another thread while holding a lock that the UI thread might take.
template <class F>
auto call(F&& work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_ui_thread()) return work();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  auto result = task->get_future();
  post([task] { (*task)(); });
  return result.get();
}

}  // namespace forge::platform::ui
