// The studio's reply read in one pass gives, byte for byte, what reading it
// whole as a JSON value and writing its data with the library's dump gives,
// whatever pieces the body came in; and memory running out on the way fails
// that one call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/block_on.hpp"
#include "host/call_host.hpp"
#include "host/http_client.hpp"
#include "host/reply.hpp"
#include "support/dom_reply.hpp"
#include "support/host_harness.hpp"

namespace {

// Allocations fail while one of these says so: from a size on, or at the
// n-th allocation from now (counting down to 0).
std::atomic<std::size_t> g_refused_from{SIZE_MAX};
std::atomic<long> g_failing_in{-1};

}  // namespace

void* operator new(std::size_t size) {
  if (size >= g_refused_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (g_failing_in.load(std::memory_order_relaxed) >= 0 && g_failing_in.fetch_sub(1) == 0) {
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Every other form of new and delete goes the same way, so that blocks are
// always given back to the allocator they came from.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return ::operator new(size, nothrow);
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace tarnevo::test {
namespace {

using nlohmann::json;

TextChunks in_pieces(std::string_view text, std::size_t size) {
  TextChunks chunks;
  for (std::size_t at = 0; at < text.size(); at += size)
    chunks.append(TextChunks(std::string(text.substr(at, size))));
  return chunks;
}

// read_reply gives what the whole-value reading gives, for the body whole
// and cut into small pieces.
void expect_as_whole_value(const std::string& body, const std::string& what) {
  const auto expected = dom_reply(body);
  const bool large = body.size() > 4096;
  for (const std::size_t piece : {body.size() + 1, large ? std::size_t{4093} : std::size_t{1}}) {
    const auto result = host::read_reply(in_pieces(body, piece));
    ASSERT_EQ(result.has_value(), expected.has_value()) << what << ", pieces of " << piece;
    if (!result) continue;
    EXPECT_EQ(result->is_error, expected->is_error) << what;
    if (large) {
      EXPECT_TRUE(result->literal.str() == expected->literal) << what << ", pieces of " << piece;
    } else {
      EXPECT_EQ(result->literal.str(), expected->literal) << what << ", pieces of " << piece;
    }
  }
}

std::string ok_data(const std::string& data) { return R"({"ok":true,"data":)" + data + "}"; }

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadReply, GivesWhatTheWholeValueGives) {
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"keys out of order at every level",
       ok_data(R"({"b":{"z":1,"y":[{"q":1,"p":2}],"x":{}},"a":[],"é":1,"E":2,"":0,"a b":3})")},
      {"keys in order", ok_data(R"({"a":1,"b":{"c":[1,2],"d":null}})")},
      {"a key given twice, in and out of order",
       ok_data(R"({"a":1,"b":2,"a":3,"c":{"k":1,"k":2},"d":4,"d":5})")},
      {"a key given twice holding objects",
       ok_data(R"({"x":{"k":1,"k":{"deep":true}},"x":{"k":2,"j":[{"b":1,"a":2}]}})")},
      {"empty objects and arrays", ok_data(R"({"a":{},"b":[],"c":[[],{}],"d":[{}],"e":[[[]]]})")},
      {"empty data object", ok_data("{}")},
      {"empty data array", ok_data("[]")},
      {"integers at their limits",
       ok_data("[9223372036854775807,-9223372036854775808,18446744073709551615,18446744073709551616,"
               "-9223372036854775809,0,-0,123]")},
      {"numbers written as doubles",
       ok_data(
           "[1e5,1E2,1.0,0.1,-0.0,-2.5e-3,5e-324,1.7976931348623157e308,3.141592653589793238,1e-7,2e21,0.5e1]")},
      // Where the library's form changes (".0" on whole numbers, exponents
      // from 1e15 up and below 1e-4), and doubles whose digits in the
      // library's form are not the shortest that std::to_chars finds.
      {"doubles at the edges of the library's form",
       ok_data("[100.0,1e300,1e-300,1e21,1e15,1e16,123456789012345.0,1234567890123456.0,1e-4,1e-5,0.0001234,"
               "-1e-5,2.2250738585072014e-308,9007199254740993.0,1.0e0,-3.5561693938148423e-26,"
               "1.2381497353139133e15,6.1376885610807355e-109,-1.2635321889364134e292]")},
      {"a number beyond the double range", ok_data("1e400")},
      {"escapes, non-ASCII text and slashes",
       ok_data(
           R"({"k\"\\/\u0001\t":"a/b \"q\" \\ \u0001\u001F\u007f\b\f\n\r\t 漫剧 😀 \ud83d\ude00 \u00e9 \/"})")},
      {"a bare string", ok_data(R"("plain")")},
      {"true, false and null", ok_data("[true,false,null]")},
      {"data missing", R"({"ok":true})"},
      {"data null", ok_data("null")},
      {"white space around and inside",
       " \n\t{ \"ok\" : true , \"data\" : [ 1 , { \"b\" : 2 , \"a\" : 1 } ] }\r\n "},
      {"other members of the reply, nested",
       R"({"x":{"ok":false,"data":1},"ok":true,"data":2,"y":[{"data":3}]})"},
      {"data 127 levels deep", ok_data(nested(127))},
      {"data 128 levels deep", ok_data(nested(128))},
      {"another member 128 levels deep", R"({"ok":true,"x":)" + nested(128) + "}"},
      {"a reply of 128 levels", nested(128)},
      {"a reply of 129 levels", nested(129)},
      {"data 3000 levels deep", ok_data(nested(3000))},
      {"data of objects 3000 levels deep", ok_data([] {
         std::string text;
         for (int i = 0; i < 3000; ++i) text += R"({"b":1,"a":)";
         return text + "[]" + std::string(3000, '}');
       }())},
      {"another member a million levels deep", R"({"ok":true,"data":1,"x":)" + nested(1'000'000) + "}"},
      {"a reply of a million levels", nested(1'000'000)},
      {"a byte order mark", "\xEF\xBB\xBF" + ok_data("1")},
      {"half a byte order mark", "\xEF\xBB" + ok_data("1")},
      {"a NUL after the value", ok_data("1") + std::string(1, '\0')},
      {"a NUL in a string", ok_data(std::string("\"a\0b\"", 5))},
      {"trailing text", ok_data("1") + " x"},
      {"two values", ok_data("1") + "{}"},
      {"invalid UTF-8", ok_data("\"\xFF\"")},
      {"an overlong form", ok_data("\"\xC0\xAF\"")},
      {"a surrogate as UTF-8", ok_data("\"\xED\xA0\x80\"")},
      {"a lone escaped surrogate", ok_data(R"("\ud800")")},
      {"cut short", R"({"ok":true,"data":{"a":)"},
      {"empty", ""},
      {"only white space", " \n "},
      {"ok the string true", R"({"ok":"true","data":1})"},
      {"ok a number", R"({"ok":1,"data":1})"},
      {"ok false", R"({"ok":false,"kind":"internal","error":"boom"})"},
      {"ok an array holding true", R"({"ok":[true],"data":1})"},
      {"ok given twice, the later false", R"({"ok":true,"data":1,"ok":false})"},
      {"ok given twice, the later true", R"({"ok":false,"ok":true,"data":1})"},
      {"data given twice", ok_data(R"({"b":1,"a":[2]})") + R"(,"data":{"d":1,"c":2}})"},
      {"data given twice, the later a number", R"({"ok":true,"data":{"b":1},"data":7})"},
      {"kind and error of other types", R"({"ok":false,"kind":7,"error":{"x":"y"}})"},
      {"kind and error given twice, the later no string",
       R"({"kind":"a","kind":null,"error":"x","error":[1]})"},
      {"kind and error given twice, the later strings",
       R"({"kind":1,"kind":"b","error":2,"error":"y\n\"z\""})"},
      {"an array reply", "[1,2]"},
      {"a string reply", R"("ok")"},
      {"a number reply", "1"},
      {"a null reply", "null"},
      {"a true reply", "true"},
  };
  for (const Case& c : cases) expect_as_whole_value(c.body, c.what);
}

TEST(ReadReply, LargeRepliesInManyPieces) {
  const auto text = [](std::size_t size, char c) { return json(std::string(size, c)).dump(); };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Members far larger than a piece of the result, out of order.
  const std::string large_members =
      ok_data(R"({"m":)" + text(kMiB + kMiB / 2, 'm') + R"(,"c":{"z":)" + text(5 * kMiB / 2, 'z') +
              R"(,"a":1,"a":2},"a":[)" + text(kMiB, 'a') + R"(,2],"b":"\"x\""})");
  // Small objects out of order, some of them across the pieces' borders.
  std::string small_objects = "[";
  for (int i = 0; i < 30'000; ++i) {
    small_objects += std::string(i > 0 ? "," : "") + R"({"z":)" + std::to_string(i) +
                     R"(,"a":"\u0007é","m":[1.5,{"y":{},"x":[]}]})";
  }
  // Keys in numeric order, which is not bytewise order, some given twice.
  std::string numbered = "{";
  for (std::size_t i = 0; i < 30'000; ++i) {
    numbered +=
        std::string(i > 0 ? ",\"" : "\"") + std::to_string(i % 29'000) + R"(":)" + text(40 + i % 7, 'n');
  }
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"members larger than a piece", large_members},
      {"many small objects", ok_data(small_objects + "]")},
      {"an object of many members", ok_data(numbered + "}")},
  };
  for (const auto& c : cases) expect_as_whole_value(c.body, c.what);
}

// The limit holds the pretty text itself, not its escaped literal, to the
// byte; of a key given twice, the value dropped no longer counts once its
// object is closed.
TEST(ReadReply, ATextPastItsLimitMakesTheReplyUnreadable) {
  const std::string datas[] = {
      nested(40),
      R"({"b":{"z":1,"y":[{"q":1,"p":2}],"x":{}},"a":[],"é":"\"q\" \\ \u0001\u001f\n\t\b\f\r"})",
      R"([1.5,-0.0,1e21,12345678901234567890,-7,"x",true,false,null,{},[]])",
      R"("one string, \"quoted\"")",
      R"({"x":{"k":"dropped once the object closes","k":1},"y":")" + std::string(100, 'y') + R"("})",
  };
  for (const std::string& data : datas) {
    const std::size_t length = parse_json_text(data)->dump(2).size();
    const auto at_limit = host::read_reply(TextChunks(ok_data(data)), length);
    ASSERT_TRUE(at_limit) << data;
    EXPECT_EQ(at_limit->literal.str(), dom_reply(ok_data(data))->literal) << data;
    EXPECT_FALSE(host::read_reply(TextChunks(ok_data(data)), length - 1)) << data;
  }
  // Brackets open a million levels deep would make a text of some 10^12
  // bytes: what closing them needs counts as soon as they are open.
  EXPECT_FALSE(host::read_reply(TextChunks(ok_data(nested(1'000'000)))));
  EXPECT_FALSE(host::read_reply(TextChunks(ok_data(nested(1'000'000))), 1 << 20));
  // Only a success's text holds the data; a later data counts alone.
  const std::string long_data = nested(100);
  for (const auto& [body, text] : {
           std::pair{R"({"data":)" + long_data + R"(,"ok":false,"kind":"k","error":"e"})",
                     std::string("[k] e")},
           std::pair{R"({"ok":true,"data":)" + long_data + R"(,"data":[1]})", std::string("[\n  1\n]")},
       }) {
    const auto result = host::read_reply(TextChunks(body), 100);
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(result->text(), text) << body;
  }
}

TEST(ReadReply, MemoryRunningOutAnywhereThrowsAndLeavesNothingBehind) {
  // Under the sanitizer, anything left behind is a leak that fails the run.
  const std::string bodies[] = {
      ok_data(R"({"b":[1.5,{"y":1,"x":"s\n"}],"a":"t","b":2,"c":{"e":[],"d":{}}})"),
      R"({"ok":false,"kind":"k","error":"e"})",
  };
  for (const std::string& body : bodies) {
    const std::string expected = dom_reply(body)->literal;
    bool done = false;
    long failing = 0;
    for (; !done; ++failing) {
      TextChunks pieces = in_pieces(body, 5);
      g_failing_in = failing;
      try {
        const auto result = host::read_reply(std::move(pieces));
        g_failing_in = -1;
        ASSERT_TRUE(result);
        EXPECT_EQ(result->literal.str(), expected);
        done = true;
      } catch (const std::bad_alloc&) {
        g_failing_in = -1;
      }
      ASSERT_LT(failing, 10'000);
    }
    EXPECT_GT(failing, 10) << "allocations that failed before the one that went through";
  }
}

// A studio that has already answered: the body is there before the call.
class AnsweredStudio final : public host::HttpClient {
 public:
  explicit AnsweredStudio(std::string body) : body_(std::move(body)) {}
  asio::awaitable<host::HttpResponse> post(std::string, std::string, std::string) override {
    co_return host::HttpResponse{TextChunks(std::move(body_)), {}, false};
  }
  void shutdown() override {}

 private:
  std::string body_;
};

TEST(ReadReply, AResultThatMemoryCannotHoldFailsItsCallAsUnreadable) {
  ScopedEnvironment env;
  TempDir dir;
  env.set("TARNEVOCOMIC_RPC_ENDPOINT",
          dir.write("mcp-rpc.json", R"({"url":"http://127.0.0.1:9/","token":"t"})"));
  std::string items = "[0";
  for (int i = 1; i < 500'000; ++i) items += ",1";
  const ComicServer server{"test", std::make_shared<AnsweredStudio>(ok_data(items + "]"))};
  // The result's pieces are the only blocks of a mebibyte that the call needs.
  g_refused_from = TextChunks::kChunkSize;
  const host::ToolResult result = runtime::block_on(host::call_host(server, "get_project", json::object()));
  g_refused_from = SIZE_MAX;
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(result.text(), "TarnevoAI漫剧创作 主应用返回的响应无法解析: error decoding response body");
}

}  // namespace
}  // namespace tarnevo::test
