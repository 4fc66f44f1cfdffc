#pragma once

#include <functional>

#include "platform/updater.h"

namespace halvorine {

// The updater settings built into the program: the cloud service's update endpoint, the update
// public key, the running version and program.
platform::UpdaterSettings builtin_updater_settings();

// Makes updaters from the built-in settings, after `adjust` (test drivers only) changed them.
platform::UpdaterFactory updater_factory(
    std::function<void(platform::UpdaterSettings&)> adjust = {});

// The updaters of `factory`, which call `before_restart` just before the new program replaces this
// process (to save what the event loop would save on its way out).
platform::UpdaterFactory calling_before_restart(platform::UpdaterFactory factory,
                                                std::function<void()> before_restart);

}  // namespace halvorine
