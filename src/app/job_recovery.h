#pragma once

#include "app/application.h"

namespace halvorine {

// Start-up: reads the job store, marks interrupted jobs and starts restoring them in the
// background. A store that cannot be read restores nothing; the first save then reads it again
// (keychain out of reach) or keeps it aside (damaged) instead of writing over the history.
void recover_saved_jobs(Application& app);

}  // namespace halvorine
