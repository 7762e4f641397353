#include "runtime/heap.h"

#include <cstdint>
#include <cstdlib>

#include "runtime/system.h"

namespace {

constexpr size_t kAlign = alignof(void*);
constexpr size_t kChunkSize = size_t{1} << 20;
constexpr int kHeapExhausted = 203;

// Chunks are chained from the newest, so every one stays reachable.
struct Chunk {
  Chunk* prev;
  size_t size;  // bytes after the header
  size_t used;
};

Chunk* g_cur = nullptr;
size_t g_used = 0;
size_t g_limit = 0;
bool g_hostFull = false;  // the host refused a chunk once: only the current chunk is left

size_t Round(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

uint8_t* Data(Chunk* c) { return reinterpret_cast<uint8_t*>(c) + sizeof(Chunk); }

size_t ChunkFree() { return g_cur != nullptr ? g_cur->size - g_cur->used : 0; }

}  // namespace

void* GetMem(size_t size) {
  size_t n = Round(size == 0 ? 1 : size);
  if (n < size || (g_limit != 0 && (g_used > g_limit || n > g_limit - g_used))) {
    RunErrorAt(kHeapExhausted, __builtin_return_address(0));
  }
  if (n > ChunkFree()) {
    size_t want = n > kChunkSize ? n : kChunkSize;
    auto* c = static_cast<Chunk*>(g_hostFull ? nullptr : std::malloc(sizeof(Chunk) + want));
    if (c == nullptr) {
      g_hostFull = true;
      RunErrorAt(kHeapExhausted, __builtin_return_address(0));
    }
    *c = Chunk{g_cur, want, 0};
    g_cur = c;
  }
  void* p = Data(g_cur) + g_cur->used;
  g_cur->used += n;
  g_used += n;
  return p;
}

size_t MaxAvail() {
  size_t avail = g_limit == 0 ? SIZE_MAX / 2 : g_used < g_limit ? g_limit - g_used : 0;
  if (g_hostFull && avail > ChunkFree()) avail = ChunkFree();
  return avail;
}

bool FreeLast(void* p, size_t size) {
  size_t n = Round(size == 0 ? 1 : size);
  if (g_cur == nullptr || g_cur->used < n || p != Data(g_cur) + g_cur->used - n) return false;
  g_cur->used -= n;
  g_used -= n;
  return true;
}

void SetHeapLimit(size_t bytes) { g_limit = bytes; }

size_t HeapUsed() { return g_used; }

void HeapReset() {
  while (g_cur != nullptr) {
    Chunk* prev = g_cur->prev;
    std::free(g_cur);
    g_cur = prev;
  }
  g_used = 0;
  g_limit = 0;
  g_hostFull = false;
}
