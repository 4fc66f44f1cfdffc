#include "app/run.h"
#include "platform/gui/gtk_desktop.h"

int main() {
  auto desktop = halvorine::platform::make_gtk_desktop();
  return halvorine::run(*desktop);
}
