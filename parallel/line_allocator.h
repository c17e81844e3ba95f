#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace srcpsp {

inline constexpr std::size_t cacheLine = 64;

// An allocator whose blocks start a cache line and end at one: the tables a
// thread writes while others read what lies beside them (the chain's
// scratch, rooms, chunks and marks) then share no line with any other block.
template <class T>
struct LineAllocator {
  using value_type = T;
  LineAllocator() = default;
  template <class U>
  LineAllocator(const LineAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = (n * sizeof(T) + cacheLine - 1) / cacheLine * cacheLine;
    return static_cast<T*>(::operator new (bytes, std::align_val_t{cacheLine}));
  }
  void deallocate(T* p, std::size_t) noexcept {
    ::operator delete (p, std::align_val_t{cacheLine});
  }
  template <class U>
  bool operator==(const LineAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using LineVector = std::vector<T, LineAllocator<T>>;

}  // namespace srcpsp
