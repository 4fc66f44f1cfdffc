/*
 * Holds conversations as plain records and maps each one to JSON for the encrypted conversation
 * file. A store owns its conversations and a conversation its messages, by value, and the schemas
 * nest the same way, so reading or writing the store covers the whole tree. Struct and schema must
 * change together: a member without a schema entry is not part of the JSON.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_record.h"

namespace halvorine {

struct ConversationMessage {
  std::string id;
  std::string role;
  std::string content;
  std::uint64_t createdAt = 0;
  std::string status;
  std::string origin;
  std::optional<std::string> jobId;

  // Compares every member, so messages with equal text but different ids are unequal.
  bool operator==(const ConversationMessage&) const = default;
};

struct Conversation {
  std::string id;
  std::string title;
  std::uint64_t createdAt = 0;
  std::uint64_t updatedAt = 0;
  std::vector<ConversationMessage> messages;

  bool operator==(const Conversation&) const = default;
};

// The content of the sealed conversation file.
struct ConversationStore {
  // Lies inside the encrypted payload; the envelope around it carries a separate version.
  std::uint8_t version = 1;
  std::vector<Conversation> conversations;

  bool operator==(const ConversationStore&) const = default;
};

}  // namespace halvorine

namespace halvorine::json {

template <>
struct Schema<ConversationMessage> {
  static constexpr std::string_view name = "ConversationMessage";
  // The strings are the keys in saved files, so renaming one stops existing files from matching.
  static constexpr std::array fields{
      field<&ConversationMessage::id>("id"),
      field<&ConversationMessage::role>("role"),
      field<&ConversationMessage::content>("content"),
      field<&ConversationMessage::createdAt>("createdAt"),
      field<&ConversationMessage::status>("status"),
      field<&ConversationMessage::origin>("origin", Presence::defaulted),
      field<&ConversationMessage::jobId>("jobId", Presence::defaulted),
  };
};

template <>
struct Schema<Conversation> {
  static constexpr std::string_view name = "Conversation";
  static constexpr std::array fields{
      field<&Conversation::id>("id"),
      field<&Conversation::title>("title"),
      field<&Conversation::createdAt>("createdAt"),
      field<&Conversation::updatedAt>("updatedAt"),
      field<&Conversation::messages>("messages"),
  };
};

template <>
struct Schema<ConversationStore> {
  static constexpr std::string_view name = "ConversationStore";
  static constexpr std::array fields{
      field<&ConversationStore::version>("version"),
      field<&ConversationStore::conversations>("conversations"),
  };
};

}  // namespace halvorine::json
