/*
 * Keeps the bytes either on the heap or in an anonymous mapping, with mapped_ telling which call
 * must release them. resize() moves the contents between the two as the size crosses the
 * threshold, and changes the members only once the new memory is there, so a failed resize leaves
 * the block as it was.
 */
#include "base/byte_block.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tarnevo {
namespace {

// From this size on a block is mapped; below it, the heap serves it better.
constexpr std::size_t kMappedFrom = std::size_t{256} << 10;

// Rounds up to a multiple of the page size: with 4096-byte pages, 262145 becomes 266240 and 262144
// stays.
std::size_t whole_pages(std::size_t size) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

ByteBlock::~ByteBlock() {
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
}

ByteBlock::ByteBlock(ByteBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept {
  if (this != &other) {
    // Takes over the old block and releases it at the end of this scope.
    ByteBlock gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void ByteBlock::resize(std::size_t capacity) {
  if (capacity >= kMappedFrom) {
    capacity = whole_pages(capacity);
    void* moved = nullptr;
    if (mapped_) {
      moved = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    } else {
      moved = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (moved != MAP_FAILED) {
        std::memcpy(moved, data_, std::min(capacity_, capacity));
        std::free(data_);
      }
    }
    if (moved == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(moved);
    mapped_ = true;
  } else if (mapped_) {
    // At least 1 byte, since malloc(0) may return null, which would pass for a failure.
    char* heap = static_cast<char*>(std::malloc(std::max<std::size_t>(capacity, 1)));
    if (heap == nullptr) throw std::bad_alloc();
    // Only a shrinking block gets here, so `capacity` bytes fit within the old mapping.
    std::memcpy(heap, data_, capacity);
    ::munmap(data_, capacity_);
    data_ = heap;
    mapped_ = false;
  } else {
    char* grown = static_cast<char*>(std::realloc(data_, std::max<std::size_t>(capacity, 1)));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
  }
  capacity_ = capacity;
}

}  // namespace tarnevo
