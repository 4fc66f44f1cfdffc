#pragma once

#include <string>

namespace halvorine {

// A random (version 4) UUID in lower-case hyphenated form, from the secure random source.
std::string new_uuid_v4();

}  // namespace halvorine
