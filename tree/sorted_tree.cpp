#include "tree/sorted_tree.h"

#include <cstring>

#include "runtime/heap.h"

namespace {

// An AVL tree of 2^64 items is less than 93 levels high.
constexpr int kMaxDepth = 96;

// Asks for n's memory ahead of its use: the node, its item copy right after it, and the bytes just
// before it, where the creator's own block for the item (the lister's stored name) usually lies, as
// it is allocated just before the node. Nothing for null: an offset from a null pointer is
// undefined.
inline void Prefetch(const TreeNode* n) {
  if (n == nullptr) return;
  const char* p = reinterpret_cast<const char*>(n);
  __builtin_prefetch(p);
  __builtin_prefetch(p + sizeof(TreeNode) + 8);
  __builtin_prefetch(p - 16);
}

// The first line of each of n's children (n may be null). Asked for only after every prefetch that
// needs no load: reading n's links waits on n.
inline void PrefetchChildLines(const TreeNode* n) {
  if (n == nullptr) return;
  __builtin_prefetch(n->Left);
  __builtin_prefetch(n->Right);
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
  *tree = SortedTree{nullptr, itemSize, compare, visit};
}

bool TreeInsert(SortedTree*& tree, const void* item) {
  // The links passed on the way down, and whether each descent went right.
  TreeNode** links[kMaxDepth];
  bool right[kMaxDepth];
  int depth = 0;
  TreeNode** link = &tree->Root;
  while (*link != nullptr) {
    // Both children, and the nodes of the level below them, are fetched while this node's item is
    // compared: the nodes lie scattered over the heap, and a descent would otherwise wait on memory
    // at every level.
    TreeNode* lo = (*link)->Left;
    TreeNode* hi = (*link)->Right;
    Prefetch(lo);
    Prefetch(hi);
    PrefetchChildLines(lo);
    PrefetchChildLines(hi);
    CompareResult r = tree->Compare(item, (*link)->Data);
    if (r != Less && r != Greater) return false;
    links[depth] = link;
    right[depth] = r == Greater;
    ++depth;
    link = r == Greater ? &(*link)->Right : &(*link)->Left;
  }
  // The node and its item copy share one block, so they sit side by side.
  auto* node = static_cast<TreeNode*>(GetMem(sizeof(TreeNode) + tree->ItemSize));
  *node = TreeNode{nullptr, nullptr, node + 1, 0};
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
  while (n != nullptr || depth > 0) {
    while (n != nullptr) {
      Prefetch(n);  // its item and what that points to are read when it is visited
      stack[depth++] = n;
      n = n->Left;
    }
    n = stack[--depth];
    Prefetch(n->Right);  // fetched while n is visited
    tree->Visit(n->Data);
    n = n->Right;
  }
}
