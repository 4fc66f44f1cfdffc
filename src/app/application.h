#pragma once

#include <memory>
#include <thread>

#include "app/native_state.h"
#include "app/update_setup.h"
#include "common/task_pool.h"
#include "data/local_data.h"
#include "platform/notifier.h"
#include "platform/tray.h"
#include "platform/updater.h"

namespace halvorine {

// What every command and task reaches through the application handle.
struct Application {
  explicit Application(std::unique_ptr<LocalData> local_data,
                       std::shared_ptr<platform::Notifier> notification_service = nullptr)
      : data(std::move(local_data)), notifier(std::move(notification_service)) {}

  std::unique_ptr<LocalData> data;
  NativeState state;
  // May be null: nothing is shown then.
  std::shared_ptr<platform::Notifier> notifier;
  // Makes the self-updater for one update run; unset, every run fails.
  platform::UpdaterFactory updater = updater_factory();
  // The tray menu once shown (main thread only); null without one.
  std::unique_ptr<platform::TrayMenu> tray;
  // Writes the job table again while its store is behind; stopped before the data it writes goes.
  std::jthread job_store_keeper;
  // Runs the asynchronous commands and the restore of saved jobs. Last, so that it finishes their
  // bodies before the members they use go away.
  TaskPool command_pool;
};

}  // namespace halvorine
