#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_record.h"

namespace halvorine {

struct UpdateStatus {
  std::string state = "idle";
  std::optional<std::string> version;
  std::string message = "Automatic updates are ready";
  std::uint64_t downloadedBytes = 0;
  std::optional<std::uint64_t> totalBytes;

  bool operator==(const UpdateStatus&) const = default;
};

}  // namespace halvorine

namespace halvorine::json {

template <>
struct Schema<UpdateStatus> {
  static constexpr std::string_view name = "UpdateStatus";
  static constexpr std::array fields{
      field<&UpdateStatus::state>("state"),
      field<&UpdateStatus::version>("version"),
      field<&UpdateStatus::message>("message"),
      field<&UpdateStatus::downloadedBytes>("downloadedBytes"),
      field<&UpdateStatus::totalBytes>("totalBytes"),
  };
};

}  // namespace halvorine::json
