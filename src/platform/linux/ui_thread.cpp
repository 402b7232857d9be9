/*
 * Work for the UI thread goes into one mutex-guarded queue, and at most one GLib idle source is
 * pending on the default main context at a time. post appends work and attaches a source only when
 * none is pending. drain, run by the main loop, swaps out the whole queue, clears the pending flag
 * and runs that batch in order. run and call compare the calling thread with the id that
 * adopt_current_thread stored.
 */
#include "platform/linux/ui_thread.hpp"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "platform/task.hpp"

namespace forge::platform::ui {

namespace {

// A default-constructed id matches no running thread, so on_ui_thread is false everywhere until
// adopt_current_thread runs.
std::atomic<std::thread::id> ui_thread_id{};

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  bool scheduled = false;
};

Queue& queue() {
  static Queue* q = new Queue();  // never destroyed: other threads may post until the process ends
  return *q;
}

gboolean drain(gpointer) {
  auto& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.work);
    // The flag is cleared under the lock before the batch runs, so work posted during the batch
    // attaches a fresh source and runs on a later pass instead of being stranded.
    q.scheduled = false;
  }
  for (auto& work : batch) {
    // Nothing may unwind into the C main loop.
    try {
      work();
    } catch (const std::exception& e) {
      fatal(std::string("Interner Fehler auf dem UI-Thread: ") + e.what());
    } catch (...) {
      fatal("Interner Fehler auf dem UI-Thread");
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void adopt_current_thread() { ui_thread_id = std::this_thread::get_id(); }

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

void post(std::function<void()> work) {
  auto& q = queue();
  bool schedule = false;
  {
    std::lock_guard lock(q.mutex);
    q.work.push_back(std::move(work));
    schedule = !std::exchange(q.scheduled, true);
  }
  if (schedule) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, drain, nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
}

void run(std::function<void()> work) {
  if (on_ui_thread())
    work();
  else
    post(std::move(work));
}

}  // namespace forge::platform::ui
