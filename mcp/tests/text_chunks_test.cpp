// A chunked text reads back as the bytes appended to it, whatever the pieces
// it was built from, after truncating, and after splicing another one on.
#include <gtest/gtest.h>

#include <string>

#include "base/text_chunks.hpp"

namespace tarnevo {
namespace {

// The sizes below are written relative to this, so they stay on the chunk boundaries if it
// changes.
constexpr std::size_t kChunk = TextChunks::kChunkSize;

std::string pattern(std::size_t size, char first) {
  std::string text(size, ' ');
  // The text repeats every 23 bytes: from 'a' it runs to 'w', and index 23 is 'a' again. Bytes
  // lost or shifted by anything but a multiple of 23 therefore show in a comparison.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + static_cast<char>(i % 23));
  return text;
}

TEST(TextChunks, ReadsBackWhatWasAppendedAndNoPieceOutgrowsTheChunkSize) {
  TextChunks text;
  std::string expected;
  // The third append crosses the first boundary: 5 + (kChunk - 3) makes kChunk + 2 bytes. The
  // fifth alone needs more than three chunks.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{5}, kChunk - 3, std::size_t{7}, 3 * kChunk + 1, std::size_t{1}}) {
    const std::string part = pattern(size, 'a');
    text.append(part);
    expected += part;
  }
  text.push_back('!');
  expected += '!';
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_EQ(text.str(), expected);
  for (const auto& piece : text.pieces()) EXPECT_LE(piece.size(), kChunk);
  // The last offset equals the size and must give an empty text; substr throws only beyond that.
  for (const std::size_t from :
       {std::size_t{0}, std::size_t{4}, kChunk, 2 * kChunk + 9, expected.size() - 1, expected.size()}) {
    EXPECT_EQ(text.copy_from(from), expected.substr(from)) << from;
  }
}

TEST(TextChunks, SplitsAnywhereAndGrowsOnFromThere) {
  const std::string whole = pattern(2 * kChunk + 100, 'A');
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1,
                                2 * kChunk + 99, whole.size(), whole.size() + 5}) {
    TextChunks split;
    split.append(whole);
    // A cut past the end keeps everything: whole.size() + 5 is clamped to whole.size(), and the
    // split-off rest must be empty.
    const std::string kept = whole.substr(0, std::min(cut, whole.size()));
    const TextChunks rest = split.split_off(cut);
    EXPECT_EQ(rest.size(), whole.size() - kept.size()) << cut;
    EXPECT_EQ(rest.str(), whole.substr(kept.size())) << cut;
    EXPECT_EQ(split.size(), kept.size()) << cut;
    split.append("tail");
    EXPECT_EQ(split.str(), kept + "tail") << cut;
  }
}

TEST(TextChunks, TakesAStringOverAndSplicesAnotherTextOn) {
  TextChunks head(std::string("head:"));
  TextChunks body;
  body.append(pattern(kChunk + 10, 'x'));
  // Taken before the move, since body is expected to be empty afterwards.
  const std::string expected = "head:" + body.str() + "}";
  head.append(std::move(body));
  head.push_back('}');
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(head.size(), expected.size());
  EXPECT_EQ(head.str(), expected);
}

}  // namespace
}  // namespace tarnevo
