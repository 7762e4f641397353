// A sorted tree of fixed-size items. The tree keeps copies of the items in the order that its
// creator's compare routine gives, drops an item that compares equal to one present (the first
// stays), and visits the items in ascending order through its creator's visit routine. It is kept
// balanced (AVL), and its descent and walk are loops, so neither the time of an insertion nor the
// stack grows with the number of items beyond their logarithm.
#pragma once

#include <cstdint>

#include "strutil/strutil.h"

using TreeCompare = CompareResult (*)(const void* a, const void* b);
using TreeVisit = void (*)(const void* item);

struct TreeNode {
  TreeNode* Left;   // smaller items
  TreeNode* Right;  // greater items
  void* Data;       // the copy of the item, ItemSize bytes
  int8_t Balance;   // height of Right minus height of Left: -1, 0 or 1
};

struct SortedTree {
  TreeNode* Root;
  uint16_t ItemSize;
  TreeCompare Compare;
  TreeVisit Visit;
};

// Sets tree to a new, empty tree on the heap.
void TreeCreate(SortedTree*& tree, uint16_t itemSize, TreeCompare compare, TreeVisit visit);
// Inserts a copy of the item unless one that compares Equal (or not Less nor Greater) is present;
// returns whether it was inserted.
bool TreeInsert(SortedTree*& tree, const void* item);
// Calls Visit for every item in ascending order.
void TreeWalk(SortedTree* tree);
