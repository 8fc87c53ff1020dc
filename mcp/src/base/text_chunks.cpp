/*
 * Keeps a long text as a row of string pieces, so that appending, joining and splitting need not
 * copy all of it. size_ stays equal to the sum of the piece lengths, which split_off relies on
 * when it walks back from the end.
 */
#include "base/text_chunks.hpp"

#include <algorithm>

namespace tarnevo {

TextChunks::TextChunks(std::string text) : size_(text.size()) {
  if (!text.empty()) pieces_.push_back(std::move(text));
}

void TextChunks::append(std::string_view text) {
  size_ += text.size();
  while (!text.empty()) {
    if (pieces_.empty() || pieces_.back().size() >= kChunkSize) {
      pieces_.emplace_back();
      // A text that will be big starts its pieces at their full size.
      if (text.size() >= kChunkSize || pieces_.size() > 1) pieces_.back().reserve(kChunkSize);
    }
    std::string& last = pieces_.back();
    // Uses spare capacity beyond kChunkSize too. The room is at least 1, because a full piece was
    // replaced above, so the loop always advances.
    const std::size_t room = std::max(kChunkSize, last.capacity()) - last.size();
    const std::size_t taken = std::min(room, text.size());
    last.append(text.substr(0, taken));
    text.remove_prefix(taken);
  }
}

void TextChunks::append(TextChunks&& more) {
  size_ += more.size_;
  for (auto& piece : more.pieces_) {
    if (!piece.empty()) pieces_.push_back(std::move(piece));
  }
  more.pieces_.clear();
  more.size_ = 0;
}

TextChunks TextChunks::split_off(std::size_t at) {
  TextChunks tail;
  if (at >= size_) return tail;
  // From the back: what is split off is mostly the end of a long text.
  std::size_t i = pieces_.size();
  std::size_t start = size_;  // where pieces_[i] starts
  while (start > at) start -= pieces_[--i].size();
  // With pieces of 4, 4 and 4 characters and at = 6, the walk ends at i = 1, start = 4: the second
  // piece is cut after 2 characters and the third moves over whole.
  if (start < at) {
    tail.pieces_.push_back(pieces_[i].substr(at - start));
    pieces_[i].resize(at - start);
    ++i;
  }
  for (std::size_t k = i; k < pieces_.size(); ++k) tail.pieces_.push_back(std::move(pieces_[k]));
  pieces_.resize(i);
  tail.size_ = size_ - at;
  size_ = at;
  return tail;
}

std::string TextChunks::copy_from(std::size_t from) const {
  std::string out;
  if (from >= size_) return out;
  out.reserve(size_ - from);
  std::size_t at = 0;
  for (const auto& piece : pieces_) {
    const std::size_t end = at + piece.size();
    // Only the piece that from falls inside is copied in part; later ones are copied whole.
    if (end > from) out.append(piece, from > at ? from - at : 0);
    at = end;
  }
  return out;
}

}  // namespace tarnevo
