#include "common/task.h"

#include <system_error>
#include <thread>

namespace halvorine {

void spawn_detached(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      try {
        body();
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace halvorine
