#pragma once
// Raw bytes that grow without being zero-filled or copied. Past a few pages
// the block is a memory mapping of its own: mremap moves it to its new size
// without copying, pages never written take no memory, and munmap gives the
// memory back to the system at once rather than to the allocator's heap.
#include <cstddef>

namespace tarnevo {

class ByteBlock {
 public:
  explicit ByteBlock(std::size_t capacity = 0) { resize(capacity); }
  ~ByteBlock();
  ByteBlock(ByteBlock&& other) noexcept;
  ByteBlock& operator=(ByteBlock&& other) noexcept;
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;

  char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

  // Keeps the first min(old, new) bytes. Throws std::bad_alloc.
  void resize(std::size_t capacity);

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace tarnevo
