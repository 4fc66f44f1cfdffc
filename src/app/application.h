#pragma once

#include <memory>

#include "app/native_state.h"
#include "data/local_data.h"
#include "platform/notifier.h"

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
};

}  // namespace halvorine
