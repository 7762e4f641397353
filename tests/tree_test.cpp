// The sorted tree: order, dropped equals, its shape in runs of every order, keys, warming, and
// memory that runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/harness.h"
#include "tree/sorted_tree.h"

namespace {

struct Item {
  int key;
  int tag;  // which insertion the item came from
};

CompareResult ByKey(const void* a, const void* b) {
  int x = static_cast<const Item*>(a)->key, y = static_cast<const Item*>(b)->key;
  return x < y ? Less : x > y ? Greater : Equal;
}

// An ordering whose "other" answer must be treated like Equal.
CompareResult ByKeyOddIsOther(const void* a, const void* b) {
  int x = static_cast<const Item*>(a)->key, y = static_cast<const Item*>(b)->key;
  if (x == y) return static_cast<CompareResult>(7);
  return x < y ? Less : Greater;
}

std::vector<Item> g_seen;
void Collect(const void* item) {
  g_seen.push_back(*static_cast<const Item*>(item));
}

std::vector<Item> Walk(SortedTree* t) {
  g_seen.clear();
  TreeWalk(t);
  return g_seen;
}

// What a tree holds: its items in the order visited.
std::vector<std::pair<int, int>> Contents(SortedTree* t) {
  std::vector<std::pair<int, int>> r;
  for (const Item& it : Walk(t)) r.emplace_back(it.key, it.tag);
  return r;
}

const Item& LeafItem(const TreeLeaf* leaf, uint32_t i) {
  return reinterpret_cast<const Item*>(leaf + 1)[leaf->Places[i]];
}
const Item& Separator(const TreeInner* n, uint32_t i) {
  return reinterpret_cast<const Item*>(n + 1)[i];
}

// The tree's shape, checked: every leaf at the same depth and chained in order, every node within
// its room and, but for the root and the first and last leaf, at least half full, each separator
// the least item under the child after it, the keys those of the items, and each leaf's places
// those of its items' copies, each once. Returns the number of leaves and their items.
struct Shape {
  size_t leaves = 0, items = 0;
};

void CheckNode(const SortedTree* t, const void* n, int height, bool root,
               std::vector<const TreeLeaf*>& leaves, TreeKeyOf key) {
  if (height == 0) {
    const auto* leaf = static_cast<const TreeLeaf*>(n);
    EXPECT_LE(leaf->Count, static_cast<uint32_t>(kLeafItems));
    EXPECT_GT(leaf->Count, 0u);
    std::vector<bool> used(kLeafItems + 1);
    for (uint32_t i = 0; i < leaf->Count; ++i) {
      ASSERT_LT(leaf->Places[i], leaf->Count);
      EXPECT_FALSE(used[leaf->Places[i]]) << "two items at one place";
      used[leaf->Places[i]] = true;
      if (key != nullptr) {
        EXPECT_EQ(leaf->Keys[i], key(&LeafItem(leaf, i)));
      }
    }
    leaves.push_back(leaf);
    return;
  }
  const auto* in = static_cast<const TreeInner*>(n);
  EXPECT_LE(in->Count, static_cast<uint32_t>(kInnerKeys));
  EXPECT_GE(in->Count, root ? 1u : static_cast<uint32_t>(kInnerKeys / 2));
  for (uint32_t i = 0; i <= in->Count; ++i) {
    size_t first = leaves.size();
    CheckNode(t, in->Children[i], height - 1, false, leaves, key);
    if (i > 0 && first < leaves.size()) {
      EXPECT_EQ(Separator(in, i - 1).key, LeafItem(leaves[first], 0).key);
      if (key != nullptr) {
        EXPECT_EQ(in->Keys[i - 1], key(&Separator(in, i - 1)));
      }
    }
  }
}

Shape CheckShape(const SortedTree* t, TreeKeyOf key = nullptr) {
  std::vector<const TreeLeaf*> leaves;
  if (t->Root != nullptr) CheckNode(t, t->Root, t->Height, true, leaves, key);
  Shape s;
  s.leaves = leaves.size();
  const TreeLeaf* chained = t->First;
  for (size_t i = 0; i < leaves.size(); ++i) {
    EXPECT_EQ(chained, leaves[i]) << "leaf " << i << " out of the chain";
    if (chained == nullptr) break;
    if (i > 0 && i + 1 < leaves.size()) {
      EXPECT_GE(leaves[i]->Count, static_cast<uint32_t>(kLeafItems / 2)) << "leaf " << i;
    }
    s.items += leaves[i]->Count;
    chained = chained->Next;
  }
  EXPECT_EQ(chained, nullptr);
  return s;
}

TEST(SortedTree, EmptyTreeVisitsNothing) {
  SortedTree* t;
  TreeCreate(t, sizeof(Item), ByKey, Collect);
  EXPECT_TRUE(Walk(t).empty());
}

TEST(SortedTree, EqualItemsAreDroppedAndTheFirstStays) {
  for (TreeCompare cmp : {ByKey, ByKeyOddIsOther}) {
    SortedTree* t;
    TreeCreate(t, sizeof(Item), cmp, Collect);
    int keys[] = {5, 3, 5, 8, 3, 5};
    for (int i = 0; i < 6; ++i) {
      Item it{keys[i], i};
      TreeInsert(t, &it);
    }
    std::vector<Item> got = Walk(t);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].key, 3);
    EXPECT_EQ(got[0].tag, 1);
    EXPECT_EQ(got[1].key, 5);
    EXPECT_EQ(got[1].tag, 0);
    EXPECT_EQ(got[2].key, 8);
    EXPECT_EQ(got[2].tag, 3);
  }
}

TEST(SortedTree, ItemsAreCopied) {
  SortedTree* t;
  TreeCreate(t, sizeof(Item), ByKey, Collect);
  Item it{1, 1};
  EXPECT_TRUE(TreeInsert(t, &it));
  it.key = 2;  // the caller reuses its item, as the lister does
  EXPECT_TRUE(TreeInsert(t, &it));
  it.key = 1;
  EXPECT_FALSE(TreeInsert(t, &it));
  std::vector<Item> got = Walk(t);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].key, 1);
  EXPECT_EQ(got[1].key, 2);
}

// Runs of items in random, ascending, descending and zig-zag order, and a run of repeats in random
// order: each insertion answers whether its item was new, the walk visits each item once, the first
// of equals, in ascending order, and the tree keeps its shape. Sorted runs fill their leaves.
TEST(SortedTree, RunsOfAnyOrderAreVisitedInOrderAndKeepTheirShape) {
  const int n = 100000;
  struct Run {
    const char* what;
    std::vector<int> keys;
    bool sorted;
  } runs[] = {{"random", {}, false},
              {"ascending", {}, true},
              {"descending", {}, true},
              {"zig-zag", {}, false},
              {"repeated", {}, false}};
  std::mt19937 rng(42);
  for (int i = 0; i < n; ++i) {
    runs[1].keys.push_back(i);
    runs[2].keys.push_back(n - 1 - i);
    runs[3].keys.push_back(i % 2 ? i : n - i);
    runs[4].keys.push_back(static_cast<int>(rng() % (n / 10)));
  }
  runs[0].keys = runs[1].keys;
  std::shuffle(runs[0].keys.begin(), runs[0].keys.end(), rng);
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    SortedTree* t;
    TreeCreate(t, sizeof(Item), ByKey, Collect);
    std::vector<std::pair<int, int>> want;  // the first insertion of each key
    std::vector<bool> met(n + 1);
    for (size_t i = 0; i < run.keys.size(); ++i) {
      Item it{run.keys[i], static_cast<int>(i)};
      bool fresh = !met[static_cast<size_t>(it.key)];
      ASSERT_EQ(TreeInsert(t, &it), fresh) << i;
      if (fresh) want.emplace_back(it.key, it.tag);
      met[static_cast<size_t>(it.key)] = true;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Contents(t), want);
    Shape s = CheckShape(t);
    EXPECT_EQ(s.items, want.size());
    // Each inner node but the root has 33 children or more and each leaf but the end ones 32
    // items or more, so 100,000 items take three inner levels at most. A run in order fills its
    // leaves.
    EXPECT_LE(t->Height, 3);
    if (run.sorted) {
      EXPECT_GE(s.items, s.leaves * (kLeafItems - 1));
    }
  }
}

uint64_t ExactKey(const void* a) {
  return static_cast<uint64_t>(static_cast<const Item*>(a)->key) + 1000;
}
// Many items share a key, so their steps fall back on the compare routine.
uint64_t CoarseKey(const void* a) {
  return static_cast<uint64_t>(static_cast<const Item*>(a)->key) / 16;
}
uint64_t SameKey(const void*) {
  return 42;
}

// The same insertions into a tree without keys and into trees with keys that decide every step,
// some steps or none: the same answers, the same items in the same order, the first of equals
// kept, and every tree of the same shape.
TEST(SortedTree, KeysChangeNothingButTheWayThere) {
  std::mt19937 rng(3);
  std::vector<Item> items;
  for (int i = 0; i < 20000; ++i) items.push_back(Item{static_cast<int>(rng() % 5000), i});
  SortedTree* plain;
  TreeCreate(plain, sizeof(Item), ByKey, Collect);
  std::vector<bool> want;
  for (const Item& it : items) want.push_back(TreeInsert(plain, &it));
  for (TreeKeyOf key : {ExactKey, CoarseKey, SameKey}) {
    SortedTree* t;
    TreeCreate(t, sizeof(Item), ByKey, Collect);
    TreeUseKeys(t, key);
    for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(TreeInsert(t, &items[i]), want[i]) << i;
    EXPECT_EQ(Contents(t), Contents(plain));
    CheckShape(t, key);
  }
}

// What the walk did, in order: +1 + key for the warming of an item, -1 - key for its visit.
std::vector<int> g_events;
void WarmEvent(const void* item) {
  g_events.push_back(1 + static_cast<const Item*>(item)->key);
}
void VisitEvent(const void* item) {
  g_events.push_back(-1 - static_cast<const Item*>(item)->key);
}

// With a warming routine, the walk hands it every item once, before the item's visit and no more
// than kWarmAhead + 1 items ahead of it, and visits them in the same order as without one; in
// trees of 0, 1, 2 items, of less and more than the warming's distance, and of many leaves.
TEST(SortedTree, TheWalkWarmsEachItemShortlyBeforeItsVisit) {
  std::mt19937 rng(9);
  for (int n : {0, 1, 2, kWarmAhead, kWarmAhead + 1, 1000}) {
    SCOPED_TRACE(n);
    SortedTree* t;
    TreeCreate(t, sizeof(Item), ByKey, VisitEvent);
    for (int i = 0; i < n; ++i) {
      Item it{static_cast<int>(rng() % 100000), i};
      TreeInsert(t, &it);
    }
    g_events.clear();
    TreeWalk(t);
    std::vector<int> visits = g_events;
    TreeUseWarming(t, WarmEvent);
    g_events.clear();
    TreeWalk(t);
    std::vector<int> seen;
    std::vector<int> warmed;  // keys warmed and not yet visited
    for (int e : g_events) {
      if (e > 0) {
        warmed.push_back(e - 1);
        EXPECT_LE(warmed.size(), size_t{kWarmAhead} + 1) << "warmed too far ahead";
        continue;
      }
      seen.push_back(e);
      ASSERT_FALSE(warmed.empty()) << "visited before it was warmed";
      EXPECT_EQ(warmed.front(), -1 - e);
      warmed.erase(warmed.begin());
    }
    EXPECT_EQ(seen, visits);
    EXPECT_TRUE(warmed.empty());
  }
}

// A death test runs the insertion that finds no memory in a process of its own, which a test under
// Node can't fork.
#if GTEST_HAS_DEATH_TEST

// Memory that runs out at the first insertion, at one in the middle of a run and at a late one, of
// items that come in random order: the insertion that can't have a node ends the run with 203, and
// every one before it was made. The heap is capped at what the insertions before it took, measured
// on a heap without a cap; the insertion chosen is the first from there on that takes memory.
TEST(SortedTreeDeathTest, AnInsertionWithoutMemoryIsFatal203) {
  std::vector<Item> items;
  std::mt19937 rng(21);
  for (int i = 0; i < 200000; ++i) items.push_back(Item{static_cast<int>(rng()), i});
  auto build = [&](size_t count) {
    SortedTree* t;
    TreeCreate(t, sizeof(Item), ByKey, Collect);
    TreeUseKeys(t, ExactKey);
    for (size_t i = 0; i < count; ++i) TreeInsert(t, &items[i]);
    return t;
  };
  for (size_t from : {size_t{0}, size_t{500}, size_t{150000}}) {
    // The first insertion from `from` on that takes memory, and what the ones before it took.
    HeapReset();
    SortedTree* t = build(from);
    size_t at = from, before = HeapUsed();
    for (; at < items.size(); ++at) {
      before = HeapUsed();
      TreeInsert(t, &items[at]);
      if (HeapUsed() > before) break;
    }
    ASSERT_LT(at, items.size());
    SCOPED_TRACE("insertion " + std::to_string(at));
    EXPECT_EXIT(
        {
          HeapReset();
          SetHeapLimit(before);
          SortedTree* capped = build(at);
          std::fprintf(stderr, "built %zu\n", at);
          TreeInsert(capped, &items[at]);
          std::fprintf(stderr, "inserted\n");
          std::exit(0);
        },
        testing::ExitedWithCode(203), "^built " + std::to_string(at) + "\n$");
  }
  HeapReset();
}

#endif  // GTEST_HAS_DEATH_TEST

}  // namespace
