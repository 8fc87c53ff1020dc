/*
 * Spells out, as constant data, the arguments of the tools that build context and that create or
 * update works and chapters. Each row gives a name, a JSON type, whether it must be present and,
 * where there is one, a description; each table is then tied to the record that the header
 * declares. Defaults such as the 12 of `settings_budget` stand only in the description text, so a
 * changed default must be changed there too.
 */
#include "records/works.hpp"

namespace tarnevo::records {
namespace {

using enum Type;
using enum Presence;

// The fields as tables, one a row.
// clang-format off
constexpr Field kBuildContextFields[] = {
    {"project_id", integer, required, "作品 id（必填）。用 list_projects 拿。"},
    {"chapter_id", integer, optional, "可选：当前正在写的章节 id。给了就会把\"本章之前的前文脉络 + 本章大纲\"一起拼进来。"},
    {"include_preceding", boolean, optional, "可选：是否纳入前文（默认 true）。"},
    {"settings_budget", u32, optional, "可选：设定集每类条数上限（默认 12）。"},
};

constexpr Field kCreateChapterFields[] = {
    {"project_id", integer, required, "作品 id（用 list_projects 拿）。"},
    {"title", text, required, "章节标题。"},
    {"volume", text, optional, "可选：卷名。"},
    {"content", text, optional, "可选：正文。"},
    {"outline", text, optional, "可选：本章章纲。"},
};

// The chapter's key is `chapter_id` here but `id` in kUpdateChapterFields.
constexpr Field kUpdateChapterContentFields[] = {
    {"chapter_id", integer, required, "章节 id。"},
    {"content", text, required, "新正文（整段覆盖原正文；覆盖前会自动存版本快照供回滚）。"},
};

constexpr Field kCreateChaptersFromOutlineFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"outline", text, required, "大纲文本（`# 卷名` 行 + `序号. 标题 | 章纲` 行）。"},
};

constexpr Field kCreateProjectFields[] = {
    {"title", text, required, "书名（必填）。"},
    {"genre", text, optional},
    {"summary", text, optional},
    {"word_goal", integer, optional, "字数目标。"},
    {"status", text, optional, "状态：连载中 / 草稿 / 已完结。"},
    {"art_style", text, optional, "画风令牌（漫剧出图用，可空）。"},
    {"style_prompt", text, optional, "写作风格提示词（作品级文风，可空）。"},
};

// Only `id` is required: an id with a new `genre` is a complete set of arguments. The description
// on `title` speaks for the rows after it as well, so it must stay on the first optional row.
constexpr Field kUpdateProjectFields[] = {
    {"id", integer, required, "作品 id。"},
    {"title", text, optional, "以下仅传想改的字段，其余沿用现值（overlay）。"},
    {"genre", text, optional},
    {"summary", text, optional},
    {"word_goal", integer, optional},
    {"status", text, optional},
    {"art_style", text, optional},
    {"style_prompt", text, optional},
};

// Has no `content` row: the body text is an argument of UpdateChapterContentArgs.
constexpr Field kUpdateChapterFields[] = {
    {"id", integer, required, "章节 id。"},
    {"volume", text, optional},
    {"title", text, optional},
    {"outline", text, optional, "本章章纲。"},
    {"order_index", integer, optional, "排序位。"},
};

}  // namespace

// A namespace-scope const is local to its source file by default; the extern declarations in the
// included header are what let other files link to these records.
const Record BuildContextArgs{"BuildContextArgs", nullptr, kBuildContextFields};
const Record CreateChapterArgs{"CreateChapterArgs", nullptr, kCreateChapterFields};
const Record UpdateChapterContentArgs{"UpdateChapterContentArgs", nullptr, kUpdateChapterContentFields};
const Record CreateChaptersFromOutlineArgs{"CreateChaptersFromOutlineArgs", nullptr, kCreateChaptersFromOutlineFields};
const Record CreateProjectArgs{"CreateProjectArgs", nullptr, kCreateProjectFields};
const Record UpdateProjectArgs{"UpdateProjectArgs", nullptr, kUpdateProjectFields};
const Record UpdateChapterArgs{"UpdateChapterArgs", nullptr, kUpdateChapterFields};
// clang-format on

}  // namespace tarnevo::records
