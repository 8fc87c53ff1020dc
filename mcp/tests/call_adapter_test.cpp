// The call adapter that every tool shares: the host parameters built from a
// read record, and the refusal of arguments that do not read.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <string>

#include "catalogue/tool_catalogue.hpp"
#include "records/shared.hpp"
#include "tools/call_adapter.hpp"

namespace tarnevo::tools {
namespace {

using enum records::Type;
using enum records::Presence;

// Together these rows cover the three kinds of presence and every type the host parameter tests
// need. Their order is not the order of the output: the expected strings below list their keys
// alphabetically, so artStyle comes before projectId.
constexpr records::Field kMixed[] = {
    {"project_id", integer, required},
    {"title", text, required},
    {"volume", text, optional},
    {"art_style", text, default_empty_text},
    {"include_preceding", boolean, optional},
    {"settings_budget", u32, optional},
    {"ids", int_list, optional},
    {"traits", text_list, optional},
    {"drafts", draft_list, optional},
};
const records::Record Mixed{"Mixed", nullptr, kMixed};

// The compact host parameters for `arguments`, or the reading message.
std::string params(const ToolRow& tool, const std::string& arguments) {
  // The read yields either a ReadError or a RecordValue. Malformed JSON in `arguments` is neither,
  // since json::parse throws and the test fails there.
  auto read = records::read_record(tool.record, json::parse(arguments));
  // A refusal comes back as plain text in the same string, so a case that unexpectedly fails to
  // read shows its reason in the EXPECT_EQ output.
  if (auto* error = std::get_if<records::ReadError>(&read)) return error->message;
  return host_params(tool, std::get<records::RecordValue>(std::move(read))).dump();
}

TEST(CamelCase, UnderscoreBeforeLowercaseLetterOnly) {
  // In "x__y" the first underscore is followed by another underscore and stays, while the second
  // precedes a lowercase letter, so it goes and the letter is raised: "x_Y". A digit or the end of
  // the string after an underscore leaves it in place.
  const std::pair<const char*, const char*> cases[] = {
      {"project_id", "projectId"},
      {"related_chapter_id", "relatedChapterId"},
      {"id", "id"},
      {"a_1", "a_1"},
      {"x__y", "x_Y"},
      {"trailing_", "trailing_"},
      {"", ""},
  };
  for (const auto& [snake, camel] : cases) EXPECT_EQ(camel_case(snake), camel) << snake;
}

// Keys outside the record are dropped, even one spelled like an output key: in the first case
// "projectId":9 must not replace the 1 that came in as project_id.
TEST(HostParams, PresenceDecidesWhichKeysAreSent) {
  const ToolRow mixed{"mixed", "", Mixed};
  // Required and defaulted keys always; optional ones only when given, never null.
  EXPECT_EQ(params(mixed, R"({"project_id":1,"title":"T","volume":null,"extra":5,"projectId":9})"),
            R"({"artStyle":"","projectId":1,"title":"T"})");
  // Given is not the same as non-empty: "", false, 0 and [] are all sent. A truthiness test in
  // place of a presence test would lose volume, includePreceding, settingsBudget and traits here.
  EXPECT_EQ(
      params(
          mixed,
          R"({"project_id":-1,"title":"","volume":"","include_preceding":false,"settings_budget":0,"ids":[3,-4],"traits":[]})"),
      R"({"artStyle":"","ids":[3,-4],"includePreceding":false,"projectId":-1,"settingsBudget":0,"title":"","traits":[],"volume":""})");
  // 4294967295 is the largest value of 32 unsigned bits. It has to come out with the same digits,
  // which a pass through a signed 32-bit integer would not give.
  EXPECT_EQ(params(mixed, R"({"project_id":1,"title":"T","settings_budget":4294967295})"),
            R"({"artStyle":"","projectId":1,"settingsBudget":4294967295,"title":"T"})");
}

TEST(HostParams, DraftsKeepTheirSnakeCaseKeys) {
  const ToolRow mixed{"mixed", "", Mixed};
  // A draft may be an object or an array read by position. The array's "远景", "特写" and ["甲"] become
  // scene, shot_type and characters, and whatever is not given is filled with "" or []. The change
  // to camel case stops at the top level, so image_prompt keeps its underscore.
  EXPECT_EQ(
      params(mixed, R"({"project_id":1,"title":"T","drafts":[{},["远景","特写",["甲"]]]})"),
      R"({"artStyle":"","drafts":[)"
      R"({"action":"","characters":[],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"","shot_type":""},)"
      R"({"action":"","characters":["甲"],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"远景","shot_type":"特写"}],)"
      R"("projectId":1,"title":"T"})");
}

TEST(HostParams, RenamesAndRecordsWithoutFields) {
  // A rename takes the place of the camel case form: chapter_id is sent as id, and chapterId does
  // not appear as well.
  constexpr Rename kAsId[] = {{"chapter_id", "id"}};
  EXPECT_EQ(params({"get_chapter", "", records::GetChapterArgs, kAsId}, R"({"chapter_id":7})"),
            R"({"id":7})");
  // The same record without a rename falls back to camel case, so the renaming belongs to the tool
  // row and not to the record.
  EXPECT_EQ(params({"list_chapter_versions", "", records::GetChapterArgs}, R"({"chapter_id":7})"),
            R"({"chapterId":7})");
  // A record without fields ignores whatever is passed and still gives an empty object, not null.
  EXPECT_EQ(params({"list_projects", "", records::NoArgs}, R"({"x":1,"chapter_id":2})"), "{}");
}

// Runs one call to its end on an event loop of its own, so that a plain test body can use the
// coroutine's answer.
ToolAnswer run(asio::awaitable<ToolAnswer> call) {
  asio::io_context io;
  std::optional<ToolAnswer> outcome;
  asio::co_spawn(io, std::move(call), [&](std::exception_ptr error, ToolAnswer value) {
    // An exception thrown in a completion handler leaves through io.run(), so a call that throws
    // fails the test instead of vanishing.
    if (error) std::rethrow_exception(error);
    outcome = std::move(value);
  });
  // Returns once the loop has no work left, by which time the handler has stored the outcome.
  io.run();
  // value() throws if the handler never stored an answer, where dereferencing an empty optional
  // would be undefined.
  return std::move(outcome).value();
}

TEST(AdaptCall, ArgumentsThatDoNotReadAreRefusedWithoutAStudio) {
  const ToolRow get_chapter{"get_chapter", "", records::GetChapterArgs};
  // Absent arguments and an explicit null read like an object with no members, hence the same
  // missing field message. Numbers are not coerced: 12.5 is not cut to 12, and the string "12" is
  // not parsed.
  const std::pair<std::optional<json>, std::string> cases[] = {
      {std::nullopt, "failed to deserialize parameters: missing field `chapter_id`"},
      {json(nullptr), "failed to deserialize parameters: missing field `chapter_id`"},
      {json::parse(R"({"chapter_id":12.5})"),
       "failed to deserialize parameters: invalid type: floating point `12.5`, expected i64"},
      {json::parse(R"({"chapter_id":"12"})"),
       "failed to deserialize parameters: invalid type: string \"12\", expected i64"},
  };
  for (const auto& [arguments, message] : cases) {
    // No server at all: a refused call must not reach for one.
    ToolCallContext context{arguments, nullptr};
    const ToolAnswer outcome = run(adapt_call(get_chapter, std::move(context)));
    // This has to stop the test before the std::get calls below, which throw when the answer holds
    // the other alternative.
    ASSERT_TRUE(std::holds_alternative<RpcError>(outcome));
    EXPECT_EQ(std::get<RpcError>(outcome).code, kInvalidParams);
    EXPECT_EQ(std::get<RpcError>(outcome).message, message);
  }
}

// The rows of the catalogue, for the tools whose keys are renamed.
const ToolRow* row_of(std::string_view tool) {
  const auto& catalogue = catalogue::tool_catalogue();
  const auto route = catalogue.find(tool);
  // An unknown name gives nullptr, so callers must check before they dereference.
  return route == catalogue.end() ? nullptr : route->second.tool;
}

TEST(HostParams, TheThreeToolsThatSendAPlainId) {
  // The last two rows are the contrast: list_chapters and list_chapter_versions take the same
  // arguments as get_project and get_chapter but keep projectId and chapterId. A rename applied to
  // every tool would break them.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"get_chapter", R"({"chapter_id":7})", R"({"id":7})"},
      {"update_chapter_content", R"({"chapter_id":7,"content":""})", R"({"content":"","id":7})"},
      {"get_project", R"({"project_id":3})", R"({"id":3})"},
      {"list_chapters", R"({"project_id":3})", R"({"projectId":3})"},
      {"list_chapter_versions", R"({"chapter_id":7})", R"({"chapterId":7})"},
  };
  for (const auto& [tool, arguments, expected] : cases) {
    const ToolRow* row = row_of(tool);
    // Asserted, not just expected, because the next line dereferences the row.
    ASSERT_NE(row, nullptr) << tool;
    EXPECT_EQ(params(*row, arguments), expected) << tool;
  }
}

}  // namespace
}  // namespace tarnevo::tools
