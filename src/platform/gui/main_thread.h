#pragma once

#include <functional>

namespace halvorine::platform {

enum class WhenOnMainThread { queue, run_now };

// Runs `task` on the GTK main thread; safe from any thread. With `run_now`, a call made on the
// main thread runs the task before returning. A task's exception is swallowed.
void run_on_main_thread(std::function<void()> task,
                        WhenOnMainThread when = WhenOnMainThread::queue);

}  // namespace halvorine::platform
