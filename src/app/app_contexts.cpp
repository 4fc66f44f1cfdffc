/*
 * Picks out of the application the parts that job and relay code work on; the relay context
 * contains a job context.
 */
#include "app/app_contexts.h"

namespace halvorine {

JobContext job_context(Application& app) {
  return JobContext{
      .data = *app.data,
      .jobs = app.state.jobs,
      .cancellers = app.state.cancellers,
      .paused = app.state.paused,
      .updating = app.state.updating,
      .checked_programs = app.state.checked_programs,
  };
}

relay::RelayContext relay_context(Application& app, relay::RelayTimings timings) {
  return relay::RelayContext{
      .jobs = job_context(app),
      .notified_clocks = app.state.notified_clocks,
      .notifier = app.notifier.get(),
      .timings = timings,
  };
}

}  // namespace halvorine
