// A sorted tree of fixed-size items. The tree keeps copies of the items in the order that its
// creator's compare routine gives, drops an item that compares equal to one present (the first
// stays), and visits the items in ascending order through its creator's visit routine. It is kept
// balanced (AVL), and its descent and walk are loops, so neither the time of an insertion nor the
// stack grows with the number of items beyond their logarithm.
#pragma once

#include <cstdint>

#include "runtime/codes.h"

using TreeCompare = CompareResult (*)(const void* a, const void* b);
using TreeVisit = void (*)(const void* item);
// An item's key: a number that agrees with the compare routine wherever two keys differ (the item
// with the smaller key is Less), and says nothing where they are equal.
using TreeKeyOf = uint64_t (*)(const void* item);
// Asks for the memory that an item refers to ahead of its use (with prefetches); changes nothing.
using TreeWarmItem = void (*)(const void* item);

struct TreeNode {
  TreeNode* Left;   // smaller items
  TreeNode* Right;  // greater items
  uint64_t Key;     // the item's key, 0 in a tree without keys
  int8_t Balance;   // height of Right minus height of Left: -1, 0 or 1
  void* Data;       // the copy of the item, ItemSize bytes
};

struct SortedTree {
  TreeNode* Root;
  uint16_t ItemSize;
  TreeCompare Compare;
  TreeVisit Visit;
  TreeKeyOf KeyOf;        // null: every item is compared through Compare
  TreeWarmItem WarmItem;  // null: nothing is warmed before a visit
};

// Sets tree to a new, empty tree on the heap.
void TreeCreate(SortedTree*& tree, uint16_t itemSize, TreeCompare compare, TreeVisit visit);
// Gives the empty tree a key routine. A descent then settles most steps on the node's key alone,
// without the compare routine and without touching the item or what it refers to.
void TreeUseKeys(SortedTree* tree, TreeKeyOf keyOf);
// Gives the tree a routine that warms what an item refers to: the walk then calls it for each item
// shortly before the item's visit. The tree itself reads only its nodes and their item copies.
void TreeUseWarming(SortedTree* tree, TreeWarmItem warmItem);
// Inserts a copy of the item unless one that compares Equal (or not Less nor Greater) is present;
// returns whether it was inserted.
bool TreeInsert(SortedTree*& tree, const void* item);
// The most items TreeWarm takes at once.
constexpr int kMaxWarm = 16;
// Brings into the cache the nodes that inserting items of these count keys (KeyOf's values) will
// pass, all descents going down together so that their waits on memory overlap. Changes nothing;
// does nothing in a tree without keys.
void TreeWarm(const SortedTree* tree, const uint64_t* keys, int count);
// Calls Visit for every item in ascending order.
void TreeWalk(SortedTree* tree);
