#pragma once

#include "agents/job_context.h"
#include "app/application.h"
#include "relay/relay_context.h"

namespace halvorine {

// The parts of the application that the lower layers work on.
JobContext job_context(Application& app);
relay::RelayContext relay_context(Application& app, relay::RelayTimings timings = {});

}  // namespace halvorine
