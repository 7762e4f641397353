// A sorted tree of fixed-size items. The tree keeps copies of the items in the order that its
// creator's compare routine gives, drops an item that compares equal to one present (the first
// stays), and visits the items in ascending order through its creator's visit routine.
//
// It is a B+-tree: the item copies lie in leaves of up to kLeafItems with their keys, and the
// leaves are chained in ascending order; inner nodes of up to kInnerKeys separators lead down to
// them. Every leaf is at the same depth, so an insertion passes few nodes (four for a million
// items), and the walk reads the leaves one after another. The descent and the walk are loops with
// a fixed stack, whatever the number of items.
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

constexpr int kLeafItems = 64;
constexpr int kInnerKeys = 64;

// A leaf: Count items with their keys (0 in a tree without keys). The keys are in ascending order,
// and beside each the place of its item among the item copies, which follow the leaf in its block
// in the order they came: an insertion moves keys and places but writes only the new item. A leaf
// has room for one item more than it keeps, taken only while it splits.
struct TreeLeaf {
  uint32_t Count;
  TreeLeaf* Next;  // the leaf of the next greater items, or null
  uint64_t Keys[kLeafItems + 1];
  uint8_t Places[kLeafItems + 1];
};
static_assert(kLeafItems < 256, "a leaf's places are bytes");

// An inner node: Count separators and Count + 1 children (leaves right above the leaves, inner
// nodes further up). A separator is a copy of the least item under the child to its right, with
// its key; so every separator is an item the tree holds. The separators' items follow the node in
// its block, in order: a descent reads them only where the keys tie. It too has room for one more,
// taken only while it splits.
struct TreeInner {
  uint32_t Count;
  uint64_t Keys[kInnerKeys + 1];
  void* Children[kInnerKeys + 2];
};

struct SortedTree {
  void* Root;         // a TreeLeaf when Height is 0, else a TreeInner; null while empty
  TreeLeaf* First;    // the leaf of the least items
  uint16_t Height;    // inner levels above the leaves
  uint16_t ItemSize;  // bytes of one item
  TreeCompare Compare;
  TreeVisit Visit;
  TreeKeyOf KeyOf;        // null: every item is compared through Compare
  TreeWarmItem WarmItem;  // null: nothing is warmed before a visit
};

// Sets tree to a new, empty tree on the heap.
void TreeCreate(SortedTree*& tree, uint16_t itemSize, TreeCompare compare, TreeVisit visit);
// Gives the empty tree a key routine. A descent then settles most steps on the keys alone, without
// the compare routine and without touching the items or what they refer to.
void TreeUseKeys(SortedTree* tree, TreeKeyOf keyOf);
// Gives the tree a routine that warms what an item refers to: the walk then calls it for each item
// kWarmAhead visits before the item's own (or at the start, for the first ones). The tree itself
// reads only its nodes and their item copies.
void TreeUseWarming(SortedTree* tree, TreeWarmItem warmItem);
constexpr int kWarmAhead = 8;
// Inserts a copy of the item unless one that compares Equal (or not Less nor Greater) is present;
// returns whether it was inserted. A node that the tree can't get memory for is fatal run-time
// error 203. Nothing is allocated for an item that is not inserted.
bool TreeInsert(SortedTree*& tree, const void* item);
// Calls Visit for every item in ascending order.
void TreeWalk(SortedTree* tree);
