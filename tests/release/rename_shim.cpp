// Tests only, loaded with LD_PRELOAD into an installed program: stops the program with SIGKILL at a
// rename of an update's folders (those named ".<tree>.update-…"), or makes the one-step exchange
// fail as on a file system that cannot do it. Other renames (the program's own saves) pass.
//
//   HALVORINE_TEST_RENAME_KILL=<call>-<when>   call: exchange (the swap) or move (any other
//   rename);
//                                              when: before or after the call
//   HALVORINE_TEST_EXCHANGE_ERROR=EINVAL       an exchange fails with that error, changing nothing

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned int);
using Rename = int (*)(const char*, const char*);

bool is_update_folder(const char* path) {
  return path != nullptr && std::strstr(path, ".update-") != nullptr;
}

bool kill_requested(const char* call, const char* when) {
  const char* setting = std::getenv("HALVORINE_TEST_RENAME_KILL");
  return setting != nullptr && std::string(setting) == std::string(call) + "-" + when;
}

template <class Call>
int intercept(const char* from, const char* to, bool exchange, Call call) {
  if (!is_update_folder(from) && !is_update_folder(to)) {
    return call();
  }
  const char* kind = exchange ? "exchange" : "move";
  if (exchange) {
    if (const char* error = std::getenv("HALVORINE_TEST_EXCHANGE_ERROR");
        error != nullptr && std::string(error) == "EINVAL") {
      errno = EINVAL;
      return -1;
    }
  }
  if (kill_requested(kind, "before")) {
    ::raise(SIGKILL);
  }
  const int result = call();
  if (kill_requested(kind, "after")) {
    ::raise(SIGKILL);
  }
  return result;
}

}  // namespace

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned int flags) noexcept {
  static const auto real = reinterpret_cast<RenameAt2>(::dlsym(RTLD_NEXT, "renameat2"));
  return intercept(from, to, (flags & RENAME_EXCHANGE) != 0,
                   [&] { return real(from_folder, from, to_folder, to, flags); });
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return intercept(from, to, false, [&] { return real(from, to); });
}
