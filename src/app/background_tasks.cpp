#include "app/background_tasks.h"

#include "app/app_contexts.h"
#include "app/update_loop.h"
#include "common/task.h"
#include "relay/relay_loop.h"

namespace halvorine {

void start_background_tasks(Application& app) {
  // Without their threads there is no relay loop or update check; nothing else depends on them.
  (void)spawn_detached([context = relay_context(app)] { relay::relay_loop(context); });
  (void)spawn_detached([&app] { automatic_update_loop(app); });
}

}  // namespace halvorine
