/*
 * Moves the body into the detached thread's own closure, so it outlives this call; a
 * std::system_error at the start becomes the returned error.
 */
#include "common/task.h"

#include <system_error>
#include <thread>

namespace halvorine {

Status spawn_detached(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      try {
        body();
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error& error) {
    return fail(std::string("Unable to start a background task: ") + error.what());
  }
  return {};
}

}  // namespace halvorine
