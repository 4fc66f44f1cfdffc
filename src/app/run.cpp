#include "app/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/background_tasks.h"
#include "app/job_recovery.h"
#include "app/tray_start.h"
#include "app/update_setup.h"
#include "common/os_error.h"
#include "common/temporary_name.h"
#include "config/builtin_configuration.h"
#include "platform/app_data_dir.h"
#include "platform/http_client.h"
#include "platform/instance_lock.h"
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
        } catch (...) {
          job->result = fail("unknown error");
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                 os_error_text(error).c_str());
    std::fflush(stderr);
    std::_Exit(kStartupFailureStatus);
  }
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

[[noreturn]] void stop_running(const std::string& error) {
  std::fprintf(stderr, "error while running Halvorine: %s\n", error.c_str());
  std::fflush(stderr);
  ::_exit(kStartupFailureStatus);
}

}  // namespace

Status setup_app(Application& app, platform::Desktop& desktop, const ShellContext& shell) {
  // Linux has no Dock, so there is no activation policy to set.
  // The window and the tray are built before any worker starts. WebKit builds its context inside
  // a GLib class initialiser, holding GLib's class lock, and registers GIO types there; a worker
  // registering one of them at that moment (libsecret's first call does) waits for the lock while
  // WebKit waits for the type, both for ever.
  if (auto opened = desktop.open_main_window(main_window_options(app, shell)); !opened) {
    return opened;
  }
  if (auto tray = start_tray(app, desktop, shell.configuration.product_name); !tray) {
    return tray;
  }
  recover_saved_jobs(app);
  start_background_tasks(app);
  return {};
}

int run(platform::Desktop& desktop, const RunOptions& options) {
  platform::http_global_init();
  auto configuration = build_configuration_on_large_stack();
  if (!configuration) {
    std::fprintf(stderr, "building the generated configuration failed: %s\n",
                 configuration.error().c_str());
    std::fflush(stderr);
    return kStartupFailureStatus;
  }
  auto data_directory = platform::application_data_directory(configuration->identifier);
  if (!data_directory) {
    stop_running(data_directory.error());
  }
  // One program per data folder: a second start shows the first one's window and leaves.
  auto lock = platform::InstanceLock::acquire(*data_directory);
  if (!lock) {
    stop_running(lock.error());
  }
  if (!*lock) {
    if (desktop.activate_running_instance(*data_directory)) {
      ::_exit(0);
    }
    stop_running("another program is using the data folder " + data_directory->string());
  }
  // Ours alone now: what an earlier run's crash left half-written goes.
  remove_stale_temporaries(*data_directory);
  auto app = std::make_unique<Application>(
      std::make_unique<LocalData>(configuration->identifier,
                                  platform::make_system_secret_store(configuration->identifier)),
      platform::make_system_notifier(configuration->product_name));
  // The restart after an update replaces the process without leaving the event loop.
  app->updater = calling_before_restart(std::move(app->updater), [&desktop, &application = *app] {
    desktop.save_main_window_state();
    (void)finish_saves(application);
  });
  const ShellContext shell{
      .configuration = std::move(*configuration),
      .interface_files = options.interface_files,
      .data_directory = *data_directory,
      .automation = options.automation,
      .on_page_loaded = options.on_page_loaded,
  };
  auto exit_code =
      desktop.run_event_loop([&app, &desktop, &shell] { return setup_app(*app, desktop, shell); });
  (void)finish_saves(*app);
  std::fflush(nullptr);
  if (!exit_code) {
    stop_running(exit_code.error());
  }
  // Detached tasks may still be using the application: leave without destroying anything.
  ::_exit(*exit_code);
}

}  // namespace halvorine
