#pragma once

#include <string>
#include <string_view>

namespace halvorine {

// `text` as one URL path segment: every byte other than an ASCII letter, digit, '-', '.', '_' or
// '~' becomes %XX, so an id from a peer can neither add segments, a query or a fragment, nor be
// a "." or ".." segment that a client would fold away. Ordinary ids come out unchanged.
std::string percent_encode_path_segment(std::string_view text);

}  // namespace halvorine
