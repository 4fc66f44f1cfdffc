#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_record.h"

namespace halvorine {

// One chat message as a caller hands it in.
struct ChatInput {
  std::string role;
  std::string content;

  bool operator==(const ChatInput&) const = default;
};

// A proposed replacement of the memory document, for the user to review.
struct MemorySuggestion {
  std::string proposedMarkdown;
  std::string summary;

  bool operator==(const MemorySuggestion&) const = default;
};

// The answer of the assistant command.
struct AssistantReply {
  std::string content;
  std::string status = "completed";
  std::optional<MemorySuggestion> memorySuggestion;

  bool operator==(const AssistantReply&) const = default;
};

// The memory document as the interface sees it.
struct MemoryDocument {
  std::string memory;
  bool enabled = false;
  std::uint64_t updatedAt = 0;

  bool operator==(const MemoryDocument&) const = default;
};

}  // namespace halvorine

namespace halvorine::json {

template <>
struct Schema<ChatInput> {
  static constexpr std::string_view name = "ChatInput";
  static constexpr std::array fields{
      field<&ChatInput::role>("role"),
      field<&ChatInput::content>("content"),
  };
};

template <>
struct Schema<MemorySuggestion> {
  static constexpr std::string_view name = "MemorySuggestion";
  static constexpr std::array fields{
      field<&MemorySuggestion::proposedMarkdown>("proposedMarkdown"),
      field<&MemorySuggestion::summary>("summary"),
  };
};

template <>
struct Schema<MemoryDocument> {
  static constexpr std::string_view name = "MemoryDocument";
  static constexpr std::array fields{
      field<&MemoryDocument::memory>("memory"),
      field<&MemoryDocument::enabled>("enabled"),
      field<&MemoryDocument::updatedAt>("updatedAt"),
  };
};

// Written only. The interface tells "no suggestion" by the missing key, so an absent suggestion is
// left out instead of being written as null.
template <>
struct Codec<AssistantReply> {
  static void write(Writer& writer, const AssistantReply& reply) {
    writer.begin_object();
    writer.key("content");
    writer.string(reply.content);
    writer.key("status");
    writer.string(reply.status);
    if (reply.memorySuggestion) {
      writer.key("memorySuggestion");
      Codec<MemorySuggestion>::write(writer, *reply.memorySuggestion);
    }
    writer.end_object();
  }
};

}  // namespace halvorine::json
