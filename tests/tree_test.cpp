// The sorted tree: order, dropped equals, balance, and long sorted runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

}  // namespace
