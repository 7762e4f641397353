// The sorted tree: order, dropped equals, balance, long sorted runs, keys and warming.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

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

int Height(const TreeNode* n) {
  if (n == nullptr) return 0;
  int l = Height(n->Left), r = Height(n->Right);
  EXPECT_EQ(n->Balance, r - l);
  EXPECT_LE(std::abs(r - l), 1);
  return 1 + std::max(l, r);
}

std::vector<Item> Walk(SortedTree* t) {
  g_seen.clear();
  TreeWalk(t);
  return g_seen;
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

// Ascending, descending, zig-zag and random runs: visited in order, and the tree stays balanced.
TEST(SortedTree, RunsOfAnyOrderAreVisitedInOrderAndStayBalanced) {
  const int n = 100000;
  std::vector<std::vector<int>> orders(4);
  for (int i = 0; i < n; ++i) {
    orders[0].push_back(i);
    orders[1].push_back(n - 1 - i);
    orders[2].push_back(i % 2 ? i : n - i);
  }
  orders[3] = orders[0];
  std::shuffle(orders[3].begin(), orders[3].end(), std::mt19937(42));
  for (const auto& keys : orders) {
    SortedTree* t;
    TreeCreate(t, sizeof(Item), ByKey, Collect);
    for (int k : keys) {
      Item it{k, 0};
      TreeInsert(t, &it);
    }
    std::vector<Item> got = Walk(t);
    std::vector<int> want = keys;
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i].key, want[i]);
    // An AVL tree of 100,000 items is at most 24 levels high.
    EXPECT_LE(Height(t->Root), 24);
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

// What a tree holds: its items in the order visited.
std::vector<std::pair<int, int>> Contents(SortedTree* t) {
  std::vector<std::pair<int, int>> r;
  for (const Item& it : Walk(t)) r.emplace_back(it.key, it.tag);
  return r;
}

// The same insertions into a tree without keys and into trees with keys that decide every step,
// some steps or none: the same answers, the same items in the same order, the first of equals
// kept, and every tree balanced.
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
    Height(t->Root);
  }
}

// The tree's shape, top down: each node's item and balance.
void Shape(const TreeNode* n, std::vector<std::pair<int, int>>& out) {
  if (n == nullptr) {
    out.emplace_back(-1, 0);
    return;
  }
  out.emplace_back(static_cast<const Item*>(n->Data)->key, n->Balance);
  Shape(n->Left, out);
  Shape(n->Right, out);
}

// Warming goes down without changing anything, for any count (more than it takes at once
// included), for keys of items present or not, with keys that tie, and in trees without keys or
// items.
TEST(SortedTree, WarmingChangesNothing) {
  std::mt19937 rng(5);
  for (TreeKeyOf key : {ExactKey, CoarseKey, static_cast<TreeKeyOf>(nullptr)}) {
    SortedTree* t;
    TreeCreate(t, sizeof(Item), ByKey, Collect);
    if (key != nullptr) TreeUseKeys(t, key);
    std::vector<uint64_t> keys(kMaxWarm + 5);
    auto newKeys = [&] {
      for (uint64_t& k : keys) {
        Item it{static_cast<int>(rng() % 3000), 0};
        k = key != nullptr ? key(&it) : rng();
      }
    };
    newKeys();
    TreeWarm(t, keys.data(), static_cast<int>(keys.size()));  // empty tree
    for (int i = 0; i < 2000; ++i) {
      Item it{static_cast<int>(rng() % 3000), i};
      TreeInsert(t, &it);
    }
    std::vector<std::pair<int, int>> before;
    Shape(t->Root, before);
    for (int count : {0, 1, 2, kMaxWarm, kMaxWarm + 5}) {
      newKeys();
      TreeWarm(t, keys.data(), count);
    }
    std::vector<std::pair<int, int>> after;
    Shape(t->Root, after);
    EXPECT_EQ(after, before);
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
// than two items ahead of it, and visits them in the same order as without one; in trees of 0, 1,
// 2 and many items.
TEST(SortedTree, TheWalkWarmsEachItemShortlyBeforeItsVisit) {
  std::mt19937 rng(9);
  for (int n : {0, 1, 2, 3, 1000}) {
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
        EXPECT_LE(warmed.size(), 2u) << "warmed too far ahead";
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

}  // namespace
