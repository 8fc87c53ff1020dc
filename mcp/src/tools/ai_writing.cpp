/*
 * Pairs the names of the AI writing tools with the records their arguments are read into. With no
 * renamings here, host_params makes each key with camel_case.
 */
#include "records/ai_writing.hpp"
#include "tools/call_adapter.hpp"

namespace tarnevo::tools {
namespace {

const ToolRow kTools[] = {
    {"ai_review_chapter", records::AiReviewChapterArgs},
    {"ai_summarize_chapter", records::AiSummarizeChapterArgs},
    {"ai_suggest_topics", records::AiSuggestTopicsArgs},
    {"ai_generate_character", records::AiGenerateCharacterArgs},
    {"ai_suggest_settings", records::AiSuggestSettingsArgs},
    {"ai_generate_worldbuilding", records::AiGenerateWorldbuildingArgs},
    {"ai_generate_timeline_event", records::AiGenerateTimelineEventArgs},
    {"ai_check_consistency", records::AiCheckConsistencyArgs},
    {"ai_extract_settings", records::AiExtractSettingsArgs},
    {"ai_suggest_blurb", records::AiSuggestBlurbArgs},
    {"ai_generate_outline", records::AiGenerateOutlineArgs},
};

}  // namespace

// The array has static storage, so a row outlives tool_body, which keeps a reference to it.
std::span<const ToolRow> ai_writing_tools() { return kTools; }

}  // namespace tarnevo::tools
