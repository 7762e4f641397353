#include "tree/sorted_tree.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "runtime/heap.h"

namespace {

// Every inner node but the root keeps kInnerKeys / 2 separators or more (a full one splits in the
// middle), so a tree of Height inner levels has at least 2 * 33^(Height - 1) leaves: 14 levels
// would need more than 2^64.
constexpr int kMaxHeight = 16;
static_assert(kInnerKeys / 2 + 1 >= 33, "kMaxHeight counts on 33 children a node");
constexpr size_t kLine = 64;

uint8_t* Items(TreeLeaf* leaf) {
  return reinterpret_cast<uint8_t*>(leaf + 1);
}
const uint8_t* Items(const TreeLeaf* leaf) {
  return reinterpret_cast<const uint8_t*>(leaf + 1);
}
uint8_t* Items(TreeInner* n) {
  return reinterpret_cast<uint8_t*>(n + 1);
}

// Asks for Bytes bytes from p, line by line, ahead of their use: one prefetch per line, unrolled,
// and one for the last byte, as p need not start a line. Always inlined: as a call, the compiler
// counts it as free of effects and drops it.
template <size_t Bytes>
[[gnu::always_inline]] inline void Prefetch(const void* p) {
  const char* c = static_cast<const char*>(p);
  [c]<size_t... Line>(std::index_sequence<Line...>) {
    (__builtin_prefetch(c + Line * kLine), ...);
  }
  (std::make_index_sequence<(Bytes + kLine - 1) / kLine>{});
  __builtin_prefetch(c + Bytes - 1);
}

// Asks for a leaf's item copies, line by line.
[[gnu::always_inline]] inline void PrefetchItems(const TreeLeaf* leaf, size_t size) {
  const char* c = reinterpret_cast<const char*>(Items(leaf));
  for (size_t at = 0; at < leaf->Count * size; at += kLine) __builtin_prefetch(c + at);
}

TreeLeaf* NewLeaf(const SortedTree* t) {
  auto* leaf = static_cast<TreeLeaf*>(
      AllocateHeap(sizeof(TreeLeaf) + size_t{t->ItemSize} * (kLeafItems + 1)));
  leaf->Count = 0;
  leaf->Next = nullptr;
  return leaf;
}

TreeInner* NewInner(const SortedTree* t) {
  auto* n = static_cast<TreeInner*>(
      AllocateHeap(sizeof(TreeInner) + size_t{t->ItemSize} * (kInnerKeys + 1)));
  n->Count = 0;
  return n;
}

// Of count keys in ascending order, the number that are less than key: a search without branches
// on the keys, whose outcome no branch predictor could guess.
uint32_t Below(const uint64_t* keys, uint32_t count, uint64_t key) {
  if (count == 0) return 0;
  const uint64_t* base = keys;
  for (uint32_t n = count; n > 1;) {
    uint32_t half = n / 2;
    base += half & (0 - size_t{base[half - 1] < key});  // as a mask: no branch
    n -= half;
  }
  return static_cast<uint32_t>(base - keys) + (base[0] < key ? 1 : 0);
}

// Of a node's count items (in order, with their keys; the i-th item at items, or at its place
// among them when places is given), the number that are Less than item, whose key is key; equal is
// set when one of them is neither Less nor Greater, and the result is then that one's position.
// The keys settle all but the items whose keys tie with key, and those are searched with Compare.
uint32_t Find(const SortedTree* t, const uint64_t* keys, const uint8_t* places,
              const uint8_t* items, uint32_t count, uint64_t key, const void* item, bool& equal) {
  uint32_t lo = Below(keys, count, key);
  uint32_t hi = lo;
  while (hi < count && keys[hi] == key) ++hi;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    size_t at = places != nullptr ? places[mid] : mid;
    CompareResult r = t->Compare(item, items + at * t->ItemSize);
    if (r == Greater) {
      lo = mid + 1;
    } else if (r == Less) {
      hi = mid;
    } else {
      equal = true;
      return mid;
    }
  }
  return lo;
}

// Opens position at among count entries of size bytes from p.
void OpenAt(void* p, uint32_t count, uint32_t at, size_t size) {
  auto* b = static_cast<uint8_t*>(p);
  std::memmove(b + (at + 1) * size, b + at * size, (count - at) * size);
}

// Splits a leaf that holds one item more than it keeps: it keeps its first keep items, and a new
// leaf after it in the chain takes the others, their copies in order. The kept items whose copies
// lie at places from keep on are moved down to the places that the others left.
TreeLeaf* SplitLeaf(const SortedTree* t, TreeLeaf* leaf, uint32_t keep) {
  const size_t size = t->ItemSize;
  TreeLeaf* right = NewLeaf(t);
  right->Count = leaf->Count - keep;
  for (uint32_t i = 0; i < right->Count; ++i) {
    right->Keys[i] = leaf->Keys[keep + i];
    right->Places[i] = static_cast<uint8_t>(i);
    std::memcpy(Items(right) + i * size, Items(leaf) + leaf->Places[keep + i] * size, size);
  }
  bool taken[kLeafItems + 1] = {};
  for (uint32_t i = 0; i < keep; ++i) taken[leaf->Places[i]] = true;
  uint32_t hole = 0;
  for (uint32_t i = 0; i < keep; ++i) {
    if (leaf->Places[i] < keep) continue;
    while (taken[hole]) ++hole;
    std::memcpy(Items(leaf) + hole * size, Items(leaf) + leaf->Places[i] * size, size);
    leaf->Places[i] = static_cast<uint8_t>(hole++);
  }
  leaf->Count = keep;
  right->Next = leaf->Next;
  leaf->Next = right;
  return right;
}

}  // namespace

void TreeCreate(SortedTree*& tree, uint16_t itemSize, TreeCompare compare, TreeVisit visit) {
  tree = static_cast<SortedTree*>(AllocateHeap(sizeof(SortedTree)));
  *tree = SortedTree{nullptr, nullptr, 0, itemSize, compare, visit, nullptr, nullptr};
}

void TreeUseKeys(SortedTree* tree, TreeKeyOf keyOf) {
  tree->KeyOf = keyOf;
}

void TreeUseWarming(SortedTree* tree, TreeWarmItem warmItem) {
  tree->WarmItem = warmItem;
}

bool TreeInsert(SortedTree*& tree, const void* item) {
  SortedTree* t = tree;
  const size_t size = t->ItemSize;
  const uint64_t key = t->KeyOf != nullptr ? t->KeyOf(item) : 0;
  if (t->Root == nullptr) t->Root = t->First = NewLeaf(t);
  // The inner nodes passed on the way down, and the child taken in each.
  TreeInner* path[kMaxHeight];
  uint32_t taken[kMaxHeight];
  bool equal = false;
  void* n = t->Root;
  for (int level = 0; level < t->Height; ++level) {
    auto* in = static_cast<TreeInner*>(n);
    uint32_t i = Find(t, in->Keys, nullptr, Items(in), in->Count, key, item, equal);
    if (equal) return false;  // a separator is an item that the tree holds
    path[level] = in;
    taken[level] = i;
    n = in->Children[i];
    // The node below lies anywhere on the heap: the lines that its search reads are asked for at
    // once, so that their waits overlap.
    if (level + 1 < t->Height) {
      Prefetch<offsetof(TreeInner, Children)>(n);
    } else {
      Prefetch<sizeof(TreeLeaf)>(n);
    }
  }
  auto* leaf = static_cast<TreeLeaf*>(n);
  uint32_t at = Find(t, leaf->Keys, leaf->Places, Items(leaf), leaf->Count, key, item, equal);
  if (equal) return false;
  OpenAt(leaf->Keys, leaf->Count, at, sizeof(uint64_t));
  OpenAt(leaf->Places, leaf->Count, at, 1);
  leaf->Keys[at] = key;
  leaf->Places[at] = static_cast<uint8_t>(leaf->Count);
  std::memcpy(Items(leaf) + leaf->Count * size, item, size);
  if (++leaf->Count <= kLeafItems) return true;

  // The leaf has taken its spare place, and splits. Items that come in ascending (or descending)
  // order fill the last (first) leaf, and there a split at the new item leaves the others full.
  uint32_t keep = leaf->Count / 2;
  if (leaf->Next == nullptr && at == kLeafItems) keep = kLeafItems;
  if (leaf == t->First && at == 0) keep = 1;
  TreeLeaf* right = SplitLeaf(t, leaf, keep);

  // The least item of the new node goes up as the separator before it, level by level while the
  // node it goes into splits in turn.
  uint64_t upKey = right->Keys[0];
  const uint8_t* upItem = Items(right);
  void* upChild = right;
  for (int level = t->Height - 1; level >= 0; --level) {
    TreeInner* in = path[level];
    uint32_t i = taken[level];
    OpenAt(in->Children, in->Count + 1, i + 1, sizeof(void*));
    OpenAt(in->Keys, in->Count, i, sizeof(uint64_t));
    OpenAt(Items(in), in->Count, i, size);
    in->Children[i + 1] = upChild;
    in->Keys[i] = upKey;
    std::memcpy(Items(in) + i * size, upItem, size);
    if (++in->Count <= kInnerKeys) return true;
    // Split in the middle: the left half stays, the middle separator goes up, the right half with
    // the children after it moves to a new node.
    uint32_t half = in->Count / 2;
    TreeInner* r = NewInner(t);
    r->Count = in->Count - half - 1;
    std::memcpy(r->Keys, in->Keys + half + 1, r->Count * sizeof(uint64_t));
    std::memcpy(Items(r), Items(in) + (half + 1) * size, r->Count * size);
    std::memcpy(r->Children, in->Children + half + 1, (r->Count + 1) * sizeof(void*));
    in->Count = half;
    upKey = in->Keys[half];
    upItem = Items(in) + half * size;  // stays in place: no later step writes there
    upChild = r;
  }
  // The root has split: a new root above it.
  TreeInner* root = NewInner(t);
  root->Count = 1;
  root->Keys[0] = upKey;
  std::memcpy(Items(root), upItem, size);
  root->Children[0] = t->Root;
  root->Children[1] = upChild;
  t->Root = root;
  ++t->Height;
  return true;
}

void TreeWalk(SortedTree* tree) {
  const size_t size = tree->ItemSize;
  // The warming goes kWarmAhead items ahead of the visits, on a cursor of its own.
  const TreeLeaf* ahead = tree->First;
  uint32_t aheadAt = 0;
  auto warmNext = [&] {
    while (ahead != nullptr && aheadAt == ahead->Count) {
      ahead = ahead->Next;
      aheadAt = 0;
    }
    if (ahead == nullptr) return;
    tree->WarmItem(Items(ahead) + ahead->Places[aheadAt] * size);
    ++aheadAt;
  };
  if (tree->WarmItem != nullptr) {
    for (int k = 0; k < kWarmAhead; ++k) warmNext();
  }
  for (const TreeLeaf* leaf = tree->First; leaf != nullptr; leaf = leaf->Next) {
    // The next leaf lies anywhere on the heap: asked for now, it has this leaf's visits to arrive.
    if (leaf->Next != nullptr) {
      Prefetch<sizeof(TreeLeaf)>(leaf->Next);
      PrefetchItems(leaf->Next, size);
    }
    const uint8_t* items = Items(leaf);
    for (uint32_t i = 0; i < leaf->Count; ++i) {
      if (tree->WarmItem != nullptr) warmNext();
      tree->Visit(items + leaf->Places[i] * size);
    }
  }
}
