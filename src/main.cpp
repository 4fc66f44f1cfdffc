#include <cstdlib>
#include <string_view>

#include "app/run.h"
#include "config/interface_files.h"
#include "platform/gui/gtk_desktop.h"

int main(int argc, char** argv) {
  // The only option: let WebKitWebDriver drive the window. Other arguments (a launcher's file
  // list, say) are ignored.
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    automation = automation || std::string_view(argv[i]) == "--automation";
  }
  if (!automation) {
    // These would open WebKit's remote inspector, which reaches into the page and its bridge.
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  auto desktop = halvorine::platform::make_gtk_desktop();
  return halvorine::run(
      *desktop, {.interface_files = halvorine::interface_files(), .automation = automation});
}
