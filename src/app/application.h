#pragma once

#include <memory>

#include "app/native_state.h"
#include "data/local_data.h"

namespace halvorine {

// What every command and task reaches through the application handle.
struct Application {
  explicit Application(std::unique_ptr<LocalData> local_data) : data(std::move(local_data)) {}

  std::unique_ptr<LocalData> data;
  NativeState state;
};

}  // namespace halvorine
