#include "app/update_loop.h"

#include "app/stoppable_wait.h"
#include "app/update_run.h"
#include "data/settings_file.h"

namespace halvorine {
namespace {

std::chrono::milliseconds one_cycle(Application& app, const UpdateLoopTimings& timings) {
  // A damaged settings file counts as the defaults, which keep automatic updates on.
  const auto settings = load_settings(*app.data);
  if (!settings.value_or(AppSettings::make_default()).automaticUpdates) {
    set_update_status(app.state, disabled_update_status());
    return timings.after_current;
  }
  const auto run = install_available_update(app.state, app.updater);
  if (!run) {
    return timings.after_failure;
  }
  return run->state == "deferred" ? timings.after_deferral : timings.after_current;
}

}  // namespace

void automatic_update_loop(Application& app, UpdateLoopTimings timings, std::stop_token stop) {
  // This process started, so the tree an earlier update replaced is no longer needed.
  platform::remove_update_leftovers(builtin_updater_settings());
  if (!wait_unless_stopped(stop, timings.first_cycle)) {
    return;
  }
  while (true) {
    std::chrono::milliseconds wait = timings.after_failure;
    try {
      wait = one_cycle(app, timings);
    } catch (...) {
    }
    if (!wait_unless_stopped(stop, wait)) {
      return;
    }
  }
}

}  // namespace halvorine
