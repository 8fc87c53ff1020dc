// The import and export tools over the real binary: what the studio receives
// for each tool, and the calls refused before anything is sent.
#include <gtest/gtest.h>

#include <vector>

#include "support/tool_rows.hpp"

namespace tarnevo::test {
namespace {

TEST(ImportExportTools, EveryFieldReachesTheStudio) {
  const std::vector<ToolRow> rows = {
      {"export_media_file", R"({"rel_path":"media/shots/1.png","dest":"/home/用户/out \"1\".png"})",
       R"({"dest":"/home/用户/out \"1\".png","relPath":"media/shots/1.png"})"},
      {"export_chapter_film", R"({"chapter_id":-30,"dest":"D:\\out\\第一章.mp4"})",
       R"({"chapterId":-30,"dest":"D:\\out\\第一章.mp4"})"},
      {"import_split_preview", R"({"path":"/tmp/小说.txt","rule":"markdown","custom":"^第.+章$"})",
       R"({"custom":"^第.+章$","path":"/tmp/小说.txt","rule":"markdown"})"},
      {"import_novel",
       R"({"title":"夜行\"录\"","path":"novel.md","rule":"regex","genre":"悬疑","custom":"^#\\s"})",
       R"({"custom":"^#\\s","genre":"悬疑","path":"novel.md","rule":"regex","title":"夜行\"录\""})"},
      {"export_novel",
       R"({"project_id":31,"format":"pdf","dest":"/out/a\tb.zip","normalize_titles":true,"append_word_count":false,"strip_ai_marks":true})",
       R"({"appendWordCount":false,"dest":"/out/a\tb.zip","format":"pdf","normalizeTitles":true,"projectId":31,"stripAiMarks":true})"},
      {"export_project_package", R"({"project_id":-32,"dest":"","include_media":false})",
       R"({"dest":"","includeMedia":false,"projectId":-32})"},
      {"import_project_package", R"({"src":"..\\包\\pkg.zip"})", R"({"src":"..\\包\\pkg.zip"})"},
  };
  expect_rows_reach_studio(rows);
}

TEST(ImportExportTools, OptionalFieldsSentOnlyWhenGiven) {
  const std::vector<ToolRow> rows = {
      {"export_novel",
       R"({"project_id":1,"format":"md","dest":"/o.md","normalize_titles":true,"strip_ai_marks":false})",
       R"({"dest":"/o.md","format":"md","normalizeTitles":true,"projectId":1,"stripAiMarks":false})"},
      {"export_project_package", R"({"project_id":2,"dest":"/p.zip"})", R"({"dest":"/p.zip","projectId":2})"},
      {"export_project_package",
       R"({"project_id":2,"dest":"/p.zip","include_media":null,"includeMedia":true})",
       R"({"dest":"/p.zip","projectId":2})"},
      {"import_novel", R"({"title":"T","path":"p","rule":"blank","genre":"","custom":null})",
       R"({"genre":"","path":"p","rule":"blank","title":"T"})"},
      {"import_novel", R"({"title":"T","path":"p","rule":"blank"})",
       R"({"path":"p","rule":"blank","title":"T"})"},
      {"import_split_preview", R"({"path":"p","rule":"regex"})", R"({"path":"p","rule":"regex"})"},
      {"import_split_preview", R"({"path":"p","rule":"blank","custom":""})",
       R"({"custom":"","path":"p","rule":"blank"})"},
  };
  expect_rows_reach_studio(rows);
}

TEST(ImportExportTools, RefusedBeforeTheStudio) {
  const std::string p = "failed to deserialize parameters: ";
  const std::vector<RefusedRow> rows = {
      {"export_media_file", R"({"relPath":"a.png","dest":"/b.png"})", p + "missing field `rel_path`"},
      {"import_project_package", R"({"src":7})", p + "invalid type: integer `7`, expected a string"},
      // The bytewise-first key fails before the absent format is looked for.
      {"export_novel", R"({"project_id":"1","dest":5})", p + "invalid type: integer `5`, expected a string"},
      {"export_chapter_film", R"({"chapter_id":5,"dest":3})",
       p + "invalid type: integer `3`, expected a string"},
      {"import_novel", "", p + "missing field `title`"},
      {"export_novel", "{}", p + "missing field `project_id`"},
      {"export_project_package", R"({"project_id":1,"dest":"d","include_media":0})",
       p + "invalid type: integer `0`, expected a boolean"},
  };
  expect_rows_refused(rows);
}

}  // namespace
}  // namespace tarnevo::test
