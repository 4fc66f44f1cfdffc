/*
 * Moves a task to the heap and hands it to GLib's default main context, which runs it once through
 * run_task and then deletes it through free_task.
 */
#include "platform/gui/main_thread.h"

#include <glib.h>

#include <memory>

namespace halvorine::platform {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  try {
    (*static_cast<Task*>(data))();
  } catch (...) {
    // A task's failure must not unwind into GLib.
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
  std::unique_ptr<Task>(static_cast<Task*>(data));
}

}  // namespace

void run_on_main_thread(std::function<void()> task, WhenOnMainThread when) {
  auto boxed = std::make_unique<Task>(std::move(task));
  if (when == WhenOnMainThread::run_now) {
    // Called from another thread while the loop runs, this queues the task ahead of idle work.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, boxed.release(), free_task);
  } else {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_task, boxed.release(), free_task);
  }
}

}  // namespace halvorine::platform
