/*
 * Gives the rest of the program its GTK-based Desktop through one factory.
 */
#pragma once

#include <memory>

#include "platform/desktop.h"

namespace halvorine::platform {

std::unique_ptr<Desktop> make_gtk_desktop();

}  // namespace halvorine::platform
