/*
 * Fills in the endpoint's URL and turns its answer into an offer, no update or an error.
 * `read_update_answer` sorts by status first, then requires the three text fields and an HTTPS
 * address, and last lets `compare_versions` decide whether the offered version is higher. Versions
 * are parsed strictly, and their pre-release parts are views, so a parsed version must not outlive
 * the text it was read from.
 */
#include "platform/updater_manifest.h"

#include <charconv>
#include <vector>

#include "common/json.h"

namespace halvorine::platform {
namespace {

// An empty `prerelease` means a plain release, since `parse_version` refuses a dash with nothing
// after it. Build metadata is checked but not kept, so 1.2.3+a and 1.2.3+b compare as equal.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string_view> prerelease;
};

// Keeps empty parts: `1..2` gives `1`, an empty part and `2`, and empty text gives one empty part.
// `parse_version` depends on this, because an empty part then fails its checks.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(at + 1);
  }
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view text) {
  constexpr std::string_view kAllowed =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";
  return !text.empty() && text.find_first_not_of(kAllowed) == std::string_view::npos;
}

// A numeric part: digits without a leading zero.
std::optional<std::uint64_t> numeric(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  // A value above 64 bits is reported as out of range, so 18446744073709551616 makes the version
  // invalid instead of wrapping to 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<SemanticVersion> parse_version(std::string_view text) {
  // Metadata is cut off before the search for a dash, because it may hold dashes itself: 1.0.0+a-b
  // is a release, not a pre-release `b`.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) {
        return std::nullopt;
      }
    }
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    version.prerelease = split(text.substr(dash + 1), '.');
    for (const auto part : version.prerelease) {
      // Refuses 1.0.0-01 but accepts 1.0.0-0a, which is not all digits. `compare_prerelease`
      // relies on this when it reads `numeric` of an all-digit part without testing the result.
      if (!is_identifier(part) || (all_digits(part) && !numeric(part))) {
        return std::nullopt;
      }
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) {
    return std::nullopt;
  }
  const auto major = numeric(core[0]);
  const auto minor = numeric(core[1]);
  const auto patch = numeric(core[2]);
  if (!major || !minor || !patch) {
    return std::nullopt;
  }
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_numbers(std::uint64_t left, std::uint64_t right) {
  return left < right ? -1 : (left > right ? 1 : 0);
}

int compare_prerelease(const std::vector<std::string_view>& left,
                       const std::vector<std::string_view>& right) {
  // A version without a pre-release ranks above any pre-release of it.
  if (left.empty() || right.empty()) {
    return left.empty() == right.empty() ? 0 : (left.empty() ? 1 : -1);
  }
  // The first differing part decides. Two numbers compare by value, so beta.2 is below beta.11; a
  // number ranks below text, so beta.2 is below beta.x; two texts compare by their characters.
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const bool left_numeric = all_digits(left[i]);
    const bool right_numeric = all_digits(right[i]);
    int order = 0;
    if (left_numeric && right_numeric) {
      order = compare_numbers(*numeric(left[i]), *numeric(right[i]));
    } else if (left_numeric != right_numeric) {
      order = left_numeric ? -1 : 1;
    } else {
      order = left[i].compare(right[i]) < 0 ? -1 : (left[i] == right[i] ? 0 : 1);
    }
    if (order != 0) {
      return order;
    }
  }
  // With all shared parts equal, the longer list ranks higher: alpha is below alpha.1.
  return compare_numbers(left.size(), right.size());
}

// A missing field, a value that is not a string and an empty string all give the same error.
Result<std::string> text_field(const json::Json& manifest, const char* key) {
  const auto value = manifest.find(key);
  if (value == manifest.end() || !value->is_string() || value->get<std::string>().empty()) {
    return fail(std::string("the update manifest has no `") + key + "` text");
  }
  return value->get<std::string>();
}

}  // namespace

std::string update_endpoint_url(std::string_view endpoint_template, std::string_view target,
                                std::string_view arch, std::string_view current_version) {
  const std::pair<std::string_view, std::string_view> kPlaceholders[] = {
      {"{{target}}", target}, {"{{arch}}", arch}, {"{{current_version}}", current_version}};
  std::string url(endpoint_template);
  for (const auto& [placeholder, value] : kPlaceholders) {
    // The search goes on behind the inserted value, so a value that contains its own placeholder
    // is not expanded again and the loop ends.
    for (auto at = url.find(placeholder); at != std::string::npos;
         at = url.find(placeholder, at + value.size())) {
      url.replace(at, placeholder.size(), value);
    }
  }
  return url;
}

std::optional<int> compare_versions(std::string_view left, std::string_view right) {
  const auto a = parse_version(left);
  const auto b = parse_version(right);
  if (!a || !b) {
    return std::nullopt;
  }
  // The first number that differs decides: for 1.10.0 against 1.9.9 the orders are 0, 1 and 1, so
  // the left one is higher.
  for (const int order : {compare_numbers(a->major, b->major), compare_numbers(a->minor, b->minor),
                          compare_numbers(a->patch, b->patch)}) {
    if (order != 0) {
      return order;
    }
  }
  return compare_prerelease(a->prerelease, b->prerelease);
}

Result<std::optional<UpdateOffer>> read_update_answer(long status, std::string_view body,
                                                      std::string_view current_version) {
  if (status == 204) {
    return std::nullopt;
  }
  if (status != 200) {
    return fail("the update server answered with status " + std::to_string(status));
  }
  const auto manifest = json::parse(body);
  if (!manifest) {
    return fail("the update manifest is not JSON: " + manifest.error());
  }
  if (!manifest->is_object()) {
    return fail("the update manifest is not a JSON object");
  }
  auto version = text_field(*manifest, "version");
  auto url = text_field(*manifest, "url");
  auto signature = text_field(*manifest, "signature");
  for (const auto* field : {&version, &url, &signature}) {
    if (!*field) {
      return fail(field->error());
    }
  }
  if (!url->starts_with("https://")) {
    return fail("the update archive is not offered over HTTPS");
  }
  const auto order = compare_versions(*version, current_version);
  if (!order) {
    return fail("the update version `" + *version + "` is not a semantic version");
  }
  // An equal or lower version counts as no update rather than an error, so an endpoint still
  // naming an older release cannot cause a downgrade.
  if (*order <= 0) {
    return std::nullopt;
  }
  return UpdateOffer{
      .version = *std::move(version), .url = *std::move(url), .signature = *std::move(signature)};
}

}  // namespace halvorine::platform
