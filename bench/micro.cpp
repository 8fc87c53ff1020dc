// Micro-benchmarks of the server's hot paths: finding a tool in the
// catalogue, the tools/list answer, reading a call's arguments into its
// record, and call_host's handling of the studio's reply.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "records/shared.hpp"
#include "records/storyboard.hpp"
#include "records/works.hpp"
#include "host/call_host.hpp"
#include "host/endpoint.hpp"
#include "host/http_client.hpp"
#include "catalogue/tool_catalogue.hpp"
#include "session/handler.hpp"
#include "session/wire.hpp"

namespace {

using nlohmann::json;
using namespace tarnevo;

// Runs an awaitable to its end on one io_context kept for the whole run, so
// that no iteration pays for setting up a reactor.
template <class T>
T run_now(asio::awaitable<T> task) {
  static asio::io_context io(1);
  std::optional<T> value;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr error, T v) {
    if (error) std::rethrow_exception(error);
    value.emplace(std::move(v));
  });
  io.restart();
  io.run();
  return std::move(*value);
}

// What every tools/call asks of the catalogue, which is built once: the
// tool's route by name.
void BM_FindTool(benchmark::State& state) {
  const auto& tools = catalogue::tool_catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(tools.find("update_chapter_content"));
}
BENCHMARK(BM_FindTool);

// The whole tools/list answer through the handler: the list, written once,
// put into a reply line.
void BM_ToolsList(benchmark::State& state) {
  const auto server = std::make_shared<const ComicServer>(ComicServer{"bench", nullptr});
  const auto list = [&] {
    protocol::Request request{1, "tools/list", json::object(),
                              protocol::served_method("tools/list", json::object())};
    return session::reply_line(1, run_now(session::handle_request(server, std::move(request))));
  };
  const auto answer = list();
  state.counters["bytes"] = static_cast<double>(answer.size());
  for (auto _ : state) benchmark::DoNotOptimize(list());
}
BENCHMARK(BM_ToolsList);

// Only the writing part of tools/list: every definition of the catalogue.
void BM_WriteDefinitions(benchmark::State& state) {
  const auto& tools = catalogue::tool_catalogue();
  for (auto _ : state) {
    std::string out;
    for (const auto& [name, route] : tools) out += session::definition_json(route.definition);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WriteDefinitions);

// Arguments of three sizes: the one id of get_chapter, a chapter's whole text,
// a storyboard of twelve shot drafts.
struct Arguments {
  const records::Record* record;
  json value;
};

Arguments arguments(int which) {
  if (which == 0) return {&records::GetChapterArgs, {{"chapter_id", 1}}};
  if (which == 1) {
    std::string content;
    while (content.size() < 12000) content += "雨夜，长街尽头的灯笼一盏盏熄灭，她握紧了手中的剑。\n";
    return {&records::UpdateChapterContentArgs, {{"chapter_id", 7}, {"content", content}}};
  }
  json drafts = json::array();
  for (int i = 0; i < 12; ++i) {
    drafts.push_back({{"scene", "长街"},
                      {"shot_type", "近景"},
                      {"characters", {"林晚", "沈砚"}},
                      {"action", "她回头，雨水顺着斗笠滴落"},
                      {"dialogue", "你终于来了。"},
                      {"emotion", "平静"},
                      {"image_prompt", "rainy night street, lanterns, wuxia, cinematic"}});
  }
  return {&records::SaveStoryboardFromDraftArgs, {{"project_id", 1}, {"chapter_id", 7}, {"drafts", drafts}}};
}

const char* const kArgumentNames[] = {"get_chapter", "chapter_text", "twelve_drafts"};

// read_record takes its arguments over, so every iteration copies them;
// CopyArguments shows what that copy costs on its own.
void BM_ReadRecord(benchmark::State& state) {
  const Arguments args = arguments(static_cast<int>(state.range(0)));
  state.SetLabel(kArgumentNames[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(records::read_record(*args.record, args.value));
}
BENCHMARK(BM_ReadRecord)->DenseRange(0, 2);

void BM_CopyArguments(benchmark::State& state) {
  const Arguments args = arguments(static_cast<int>(state.range(0)));
  state.SetLabel(kArgumentNames[state.range(0)]);
  for (auto _ : state) {
    json copy = args.value;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyArguments)->DenseRange(0, 2);

// call_host against a studio that answers at once: the endpoint file, the
// request body, and the reply parsed and pretty-printed as the tool's text.
class InstantStudio final : public host::HttpClient {
 public:
  explicit InstantStudio(std::string reply) : reply_(std::move(reply)) {}
  asio::awaitable<host::HttpResponse> post(std::string, std::string, std::string) override {
    co_return host::HttpResponse{TextChunks(reply_), {}, false};
  }
  void shutdown() override {}

 private:
  std::string reply_;
};

std::string reply(int which) {
  if (which == 0) {
    return R"({"ok":true,"data":{"id":1,"project_id":1,"title":"第一章 雨夜","status":"draft","word_count":3200}})";
  }
  // A chapter with its whole text and a list of its shots.
  json data = {{"id", 7}, {"project_id", 1}, {"title", "第七章 长街"}, {"status", "draft"}};
  data["content"] = arguments(1).value.at("content");
  json shots = json::array();
  for (int i = 0; i < 40; ++i) {
    shots.push_back(
        {{"id", 100 + i}, {"shot_no", i + 1}, {"scene", "长街"}, {"duration", 2.5}, {"done", i % 2 == 0}});
  }
  data["shots"] = shots;
  return json{{"ok", true}, {"data", data}}.dump();
}

const char* const kReplyNames[] = {"small_object", "chapter_and_40_shots"};

struct EndpointFile {
  EndpointFile() {
    char folder[] = "/tmp/tarnevo-micro-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    dir = folder;
    std::ofstream(dir / "mcp-rpc.json") << R"({"url":"http://127.0.0.1:9/rpc","token":"bench-token"})";
    setenv("TARNEVOCOMIC_RPC_ENDPOINT", (dir / "mcp-rpc.json").c_str(), 1);
  }
  ~EndpointFile() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

void BM_ReadEndpoint(benchmark::State& state) {
  const EndpointFile file;
  for (auto _ : state) benchmark::DoNotOptimize(run_now(host::read_endpoint()));
}
BENCHMARK(BM_ReadEndpoint);

void BM_CallHost(benchmark::State& state) {
  const EndpointFile file;
  const std::string body = reply(static_cast<int>(state.range(0)));
  state.SetLabel(kReplyNames[state.range(0)]);
  const ComicServer server{"bench", std::make_shared<InstantStudio>(body)};
  const json params = {{"id", 1}};
  std::size_t literal_bytes = 0;
  for (auto _ : state) {
    const host::ToolResult result = run_now(host::call_host(server, "get_chapter", params));
    if (result.is_error) state.SkipWithError(result.text().c_str());
    literal_bytes = result.literal.size();
  }
  state.counters["reply_bytes"] = static_cast<double>(body.size());
  state.counters["literal_bytes"] = static_cast<double>(literal_bytes);
}
BENCHMARK(BM_CallHost)->DenseRange(0, 1);

}  // namespace

BENCHMARK_MAIN();
