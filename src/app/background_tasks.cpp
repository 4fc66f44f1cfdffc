#include "app/background_tasks.h"

#include "app/app_contexts.h"
#include "app/update_loop.h"
#include "common/task.h"
#include "relay/relay_loop.h"

namespace halvorine {

void start_background_tasks(Application& app) {
  spawn_detached([context = relay_context(app)] { relay::relay_loop(context); });
  spawn_detached([&app] { automatic_update_loop(app); });
}

}  // namespace halvorine
