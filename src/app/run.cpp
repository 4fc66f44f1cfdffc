#include "app/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/background_tasks.h"
#include "app/job_recovery.h"
#include "app/tray_start.h"
#include "config/builtin_configuration.h"
#include "platform/http_client.h"
#include "platform/notifier.h"
#include "platform/secret_store.h"

namespace halvorine {
namespace {

constexpr std::size_t kConfigurationStackSize = 8 * 1024 * 1024;
constexpr int kStartupFailureStatus = 101;

struct ConfigurationJob {
  Result<BuiltinConfiguration> result = fail("not built");
};

// The configuration is built on a thread with a large stack of its own.
Result<BuiltinConfiguration> build_configuration_on_large_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStackSize);
  ConfigurationJob job;
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto* job = static_cast<ConfigurationJob*>(argument);
        try {
          job->result = build_configuration();
        } catch (const std::exception& failure) {
          job->result = fail(failure.what());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::fflush(stderr);
    std::_Exit(kStartupFailureStatus);
  }
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace

Status setup_app(Application& app, platform::Desktop& desktop) {
  // Linux has no Dock, so there is no activation policy to set.
  recover_saved_jobs(app);
  // The window is not built yet.
  if (auto tray = start_tray(app, desktop); !tray) {
    return tray;
  }
  start_background_tasks(app);
  return {};
}

int run(platform::Desktop& desktop) {
  platform::http_global_init();
  auto configuration = build_configuration_on_large_stack();
  if (!configuration) {
    std::fprintf(stderr, "building the generated configuration failed: %s\n",
                 configuration.error().c_str());
    std::fflush(stderr);
    return kStartupFailureStatus;
  }
  auto app = std::make_unique<Application>(
      std::make_unique<LocalData>(configuration->identifier,
                                  platform::make_system_secret_store(configuration->identifier)),
      platform::make_system_notifier(configuration->product_name));
  auto exit_code = desktop.run_event_loop([&app, &desktop] { return setup_app(*app, desktop); });
  std::fflush(nullptr);
  if (!exit_code) {
    std::fprintf(stderr, "error while running Halvorine: %s\n", exit_code.error().c_str());
    std::fflush(stderr);
    ::_exit(kStartupFailureStatus);
  }
  // Detached tasks may still be using the application: leave without destroying anything.
  ::_exit(*exit_code);
}

}  // namespace halvorine
