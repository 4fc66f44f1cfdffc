#pragma once

#include <webkit2/webkit2.h>

namespace halvorine::platform {

// The attribute that marks the page's drag regions; the page uses the same name.
inline constexpr const char* kDragRegionAttribute = "data-halvorine-drag-region";

// Adds, for the application's own page in the top frame only, the script that defines the
// command bridge global, opens new-window links in the default handler and turns presses on drag
// regions into window moves.
void add_page_script(WebKitUserContentManager* content_manager);

// Automation only: records the page's policy violations in `window.__halvorineViolations`, so
// that tests can see what the policy blocked from the first moment of the load.
void add_violation_recorder(WebKitUserContentManager* content_manager);

}  // namespace halvorine::platform
