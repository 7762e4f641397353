#include "tree/sorted_tree.h"

#include <cstddef>
#include <cstring>

#include "runtime/heap.h"

namespace {

// An AVL tree of 2^64 items is less than 93 levels high.
constexpr int kMaxDepth = 96;

// Asks for n's block ahead of its use: the node and the copy of its item that follows it. Nothing
// for null. Always inlined: as a call, the compiler counts it as free of effects and drops it.
[[gnu::always_inline]] inline void PrefetchNode(const SortedTree* tree, const TreeNode* n) {
  if (n == nullptr) return;
  const char* p = reinterpret_cast<const char*>(n);
  __builtin_prefetch(p);
  __builtin_prefetch(p + sizeof(TreeNode) + tree->ItemSize - 1);
}

// Asks for the part of n that a descent reads: its links, key and balance, which may reach into the
// next line. n is not null.
[[gnu::always_inline]] inline void PrefetchLinks(const TreeNode* n) {
  auto p = reinterpret_cast<uintptr_t>(n);
  __builtin_prefetch(reinterpret_cast<const void*>(p));
  __builtin_prefetch(reinterpret_cast<const void*>(p + offsetof(TreeNode, Balance)));
}

TreeNode* RotateLeft(TreeNode* n) {
  TreeNode* r = n->Right;
  n->Right = r->Left;
  r->Left = n;
  return r;
}

TreeNode* RotateRight(TreeNode* n) {
  TreeNode* l = n->Left;
  n->Left = l->Right;
  l->Right = n;
  return l;
}

// Rebalances n, whose balance has just become -2 or 2; returns the subtree's new top.
TreeNode* Rebalance(TreeNode* n) {
  if (n->Balance > 0) {
    TreeNode* r = n->Right;
    if (r->Balance >= 0) {
      TreeNode* top = RotateLeft(n);
      n->Balance = static_cast<int8_t>(r->Balance == 0 ? 1 : 0);
      top->Balance = static_cast<int8_t>(r->Balance == 0 ? -1 : 0);
      return top;
    }
    TreeNode* rl = r->Left;
    n->Right = RotateRight(r);
    TreeNode* top = RotateLeft(n);
    n->Balance = static_cast<int8_t>(rl->Balance > 0 ? -1 : 0);
    r->Balance = static_cast<int8_t>(rl->Balance < 0 ? 1 : 0);
    rl->Balance = 0;
    return top;
  }
  TreeNode* l = n->Left;
  if (l->Balance <= 0) {
    TreeNode* top = RotateRight(n);
    n->Balance = static_cast<int8_t>(l->Balance == 0 ? -1 : 0);
    top->Balance = static_cast<int8_t>(l->Balance == 0 ? 1 : 0);
    return top;
  }
  TreeNode* lr = l->Right;
  n->Left = RotateLeft(l);
  TreeNode* top = RotateRight(n);
  n->Balance = static_cast<int8_t>(lr->Balance < 0 ? 1 : 0);
  l->Balance = static_cast<int8_t>(lr->Balance > 0 ? -1 : 0);
  lr->Balance = 0;
  return top;
}

}  // namespace

void TreeCreate(SortedTree*& tree, uint16_t itemSize, TreeCompare compare, TreeVisit visit) {
  tree = static_cast<SortedTree*>(GetMem(sizeof(SortedTree)));
  *tree = SortedTree{nullptr, itemSize, compare, visit, nullptr, nullptr};
}

void TreeUseKeys(SortedTree* tree, TreeKeyOf keyOf) {
  tree->KeyOf = keyOf;
}

void TreeUseWarming(SortedTree* tree, TreeWarmItem warmItem) {
  tree->WarmItem = warmItem;
}

bool TreeInsert(SortedTree*& tree, const void* item) {
  // The links passed on the way down, and whether each descent went right.
  TreeNode** links[kMaxDepth];
  bool right[kMaxDepth];
  int depth = 0;
  TreeNode** link = &tree->Root;
  uint64_t key = tree->KeyOf != nullptr ? tree->KeyOf(item) : 0;
  while (*link != nullptr) {
    // Both children are asked for while this node is compared: the nodes lie scattered over the
    // heap. (A descent that TreeWarm went ahead of finds them in the cache already.) Mostly the
    // keys settle the step, and the item and what it refers to stay untouched.
    TreeNode* lo = (*link)->Left;
    TreeNode* hi = (*link)->Right;
    if (lo != nullptr) PrefetchLinks(lo);
    if (hi != nullptr) PrefetchLinks(hi);
    uint64_t at = (*link)->Key;
    CompareResult r = key < at ? Less : key > at ? Greater : tree->Compare(item, (*link)->Data);
    if (r != Less && r != Greater) return false;
    links[depth] = link;
    right[depth] = r == Greater;
    ++depth;
    link = r == Greater ? &(*link)->Right : &(*link)->Left;
  }
  // The node and its item copy share one block, so they sit side by side.
  auto* node = static_cast<TreeNode*>(GetMem(sizeof(TreeNode) + tree->ItemSize));
  *node = TreeNode{nullptr, nullptr, key, 0, node + 1};
  std::memcpy(node->Data, item, tree->ItemSize);
  *link = node;
  // Walk back up: each subtree on the path grew by one level on the side descended into, until one
  // absorbs the growth or is rotated back to its former height.
  while (depth > 0) {
    --depth;
    TreeNode* n = *links[depth];
    n->Balance = static_cast<int8_t>(n->Balance + (right[depth] ? 1 : -1));
    if (n->Balance == 0) break;
    if (n->Balance == 2 || n->Balance == -2) {
      *links[depth] = Rebalance(n);
      break;
    }
  }
  return true;
}

void TreeWalk(SortedTree* tree) {
  TreeNode* stack[kMaxDepth];
  int depth = 0;
  TreeNode* n = tree->Root;
  // Each item is visited one step late, once the next one has been found and warmed, so that what
  // the next one refers to has a visit's time to arrive.
  const TreeNode* due = nullptr;
  while (n != nullptr || depth > 0) {
    while (n != nullptr) {
      PrefetchNode(tree, n);
      // Its right child is visited after its whole left subtree: asked for now, it has that long
      // to arrive.
      PrefetchNode(tree, n->Right);
      stack[depth++] = n;
      n = n->Left;
    }
    n = stack[--depth];
    TreeNode* r = n->Right;                         // asked for when n was passed on the way down
    if (r != nullptr) PrefetchNode(tree, r->Left);  // the first node of the next way down
    if (tree->WarmItem != nullptr) tree->WarmItem(n->Data);
    if (due != nullptr) tree->Visit(due->Data);
    due = n;
    n = r;
  }
  if (due != nullptr) tree->Visit(due->Data);
}

void TreeWarm(const SortedTree* tree, const uint64_t* keys, int count) {
  if (tree->KeyOf == nullptr) return;
  if (count > kMaxWarm) count = kMaxWarm;
  const TreeNode* at[kMaxWarm];
  for (int j = 0; j < count; ++j) at[j] = tree->Root;
  // Each round takes every descent one level down and asks for the node it reaches, which is read
  // only in the next round, after the other descents have asked for theirs. A descent whose key
  // ties with a node's stops there: only the compare routine could take it further.
  for (int live = count; live > 0;) {
    live = 0;
    for (int j = 0; j < count; ++j) {
      const TreeNode* n = at[j];
      if (n == nullptr) continue;
      n = keys[j] < n->Key ? n->Left : keys[j] > n->Key ? n->Right : nullptr;
      at[j] = n;
      if (n == nullptr) continue;
      PrefetchLinks(n);
      ++live;
    }
  }
}
