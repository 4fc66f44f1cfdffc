/*
 * Builds the tray and starts a detached task that gathers its facts off the main thread and posts
 * each result back there to be written into the menu.
 */
#include "app/tray_start.h"

#include "app/status_refresher.h"
#include "app/tray_actions.h"
#include "app/tray_menu.h"
#include "common/task.h"

namespace halvorine {

Status start_tray(Application& app, platform::Desktop& desktop, std::string_view product_name) {
  app.tray = desktop.make_tray(product_name, tray_menu_entries(), tray_panel_icon(),
                               [&app, &desktop](std::string_view id) {
                                 // app.tray is read when an item is chosen, since it is not yet
                                 // assigned while this callback is being created.
                                 handle_tray_menu_event(app.state, desktop, *app.tray, id);
                               });
  if (!app.tray) {
    return fail("the tray menu could not be built");
  }
  // Starts only once app.tray is known to be set, because each posted refresh dereferences it.
  spawn_detached([&app, &desktop] {
    tray_status_loop(app, [&app, &desktop](TrayRefresh refresh) {
      desktop.post_to_main(
          [&app, refresh = std::move(refresh)] { apply_tray_refresh(*app.tray, refresh); });
    });
  });
  return {};
}

}  // namespace halvorine
