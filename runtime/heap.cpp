#include "runtime/heap.h"

#include <cstdint>

#include "runtime/codes.h"
#include "runtime/harness.h"
#include "runtime/host.h"
#include "runtime/system.h"

namespace {

constexpr size_t kAlign = alignof(void*);
// Chunks are whole, aligned huge pages (2 MiB), header included, and the host is asked to back them
// with huge pages: the tree's nodes spread over the whole heap, and with small pages nearly every
// step down the tree would miss the address translation cache as well as the data cache.
constexpr size_t kChunkSize = size_t{2} << 20;

// Chunks are chained from the newest, so every one stays reachable.
struct Chunk {
  Chunk* Prev;
  size_t Size;  // bytes after the header
  size_t Used;
};

Chunk* g_cur = nullptr;
size_t g_used = 0;
size_t g_limit = 0;
bool g_hostFull = false;  // the host refused a chunk once: only the current chunk is left

size_t Round(size_t n) {
  return (n + kAlign - 1) & ~(kAlign - 1);
}

uint8_t* Data(Chunk* c) {
  return reinterpret_cast<uint8_t*>(c) + sizeof(Chunk);
}

size_t ChunkFree() {
  return g_cur != nullptr ? g_cur->Size - g_cur->Used : 0;
}

// total bytes (a multiple of kChunkSize) from the host, aligned to kChunkSize; null when refused.
// Huge pages are asked for from the second chunk on, so that a small run touches only what it uses.
void* MapChunk(size_t total, bool huge) {
  return HostCalls.MapMemory(total, kChunkSize, huge);
}

}  // namespace

void* AllocateHeap(size_t size) {
  size_t n = Round(size == 0 ? 1 : size);
  if (n < size || (g_limit != 0 && (g_used > g_limit || n > g_limit - g_used))) {
    RaiseFatalErrorAt(kHeapExhausted, __builtin_return_address(0));
  }
  if (n > ChunkFree()) {
    size_t total = n > kChunkSize - sizeof(Chunk) ? n + sizeof(Chunk) : kChunkSize;
    total = (total + kChunkSize - 1) & ~(kChunkSize - 1);
    bool refused = g_hostFull || total < n;
    auto* c = static_cast<Chunk*>(refused ? nullptr : MapChunk(total, g_cur != nullptr));
    if (c == nullptr) {
      g_hostFull = true;
      RaiseFatalErrorAt(kHeapExhausted, __builtin_return_address(0));
    }
    *c = Chunk{g_cur, total - sizeof(Chunk), 0};
    g_cur = c;
  }
  void* p = Data(g_cur) + g_cur->Used;
  g_cur->Used += n;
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
  if (g_cur == nullptr || g_cur->Used < n || p != Data(g_cur) + g_cur->Used - n) return false;
  g_cur->Used -= n;
  g_used -= n;
  return true;
}

void SetHeapLimit(size_t bytes) {
  g_limit = bytes;
}

size_t HeapUsed() {
  return g_used;
}

void HeapReset() {
  while (g_cur != nullptr) {
    Chunk* prev = g_cur->Prev;
    HostUnmapMemory(g_cur, sizeof(Chunk) + g_cur->Size);
    g_cur = prev;
  }
  g_used = 0;
  g_limit = 0;
  g_hostFull = false;
}
