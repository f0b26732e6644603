// Node tree, memory and root classes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qelcmn.h"

namespace t_base_qelcmn_tree_test {

// Drives QCTree, which links object pointers into ordered child lists using nodes from a pool
// sized by the constructor. A null parent stands for the top level, and Children reads a list back
// as numbers to check its order. Removed nodes return to the pool, while the objects stay with the
// caller: the tests add Items from the stack, often one Item many times. The last tests cover the
// memory functions and the status word.
struct Item : QCObject {
  explicit Item(int v) : value(v) {}
  int value;
};

// The cast holds only because every object read back through it is an Item.
int ValueOf(QCObject *o) { return static_cast<Item *>(o)->value; }

// Objects of parent's children in order.
std::vector<int> Children(const QCTree &tree, QCNode *parent) {
  std::vector<int> out;
  // GetNext returns the object at p and moves p on to the next sibling, so p turns null after the
  // last one.
  for (QCNode *p = tree.GetHeadPosition(parent); p;) out.push_back(ValueOf(tree.GetNext(p)));
  return out;
}

TEST(QCTreeTest, ZeroNodeTreeIsReadyAndRefusesEveryAdd) {
  QCTree tree(0);
  Item a(1);
  // An empty pool is no failed allocation: the status is success, and only the adds fail.
  EXPECT_EQ(tree.GetStatus(), 0u);
  EXPECT_EQ(tree.AddHead(&a), nullptr);
  EXPECT_EQ(tree.AddTail(&a), nullptr);
  EXPECT_EQ(tree.NewNode(), nullptr);
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_EQ(tree.GetCount(), 0u);
}

TEST(QCTreeTest, ExhaustedPoolLeavesTreeUnchanged) {
  QCTree tree(2);
  Item a(1), b(2), c(3);
  ASSERT_NE(tree.AddTail(&a), nullptr);
  ASSERT_NE(tree.AddHead(&b), nullptr);
  EXPECT_EQ(tree.AddTail(&c), nullptr);
  EXPECT_EQ(tree.AddHead(&c), nullptr);
  EXPECT_EQ(tree.GetCount(), 2u);
  // The refused adds must not have touched the links: b is still ahead of a.
  EXPECT_EQ(Children(tree, nullptr), (std::vector<int>{2, 1}));
}

TEST(QCTreeTest, FirstChildIsBothHeadAndTail) {
  QCTree tree(4);
  Item a(1), b(2);
  QCNode *top = tree.AddTail(&a);
  // With a node as argument the question is about its children, not about the tree, which already
  // holds top.
  EXPECT_TRUE(tree.IsEmpty(top));
  QCNode *child = tree.AddTail(&b, top);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(tree.GetHeadPosition(top), child);
  EXPECT_EQ(tree.GetTailPosition(top), child);
  EXPECT_EQ(ValueOf(tree.GetHead(top)), 2);
  EXPECT_EQ(ValueOf(tree.GetTail(top)), 2);
  EXPECT_EQ(child->m_pParent, top);
  EXPECT_FALSE(tree.IsEmpty(top));
  EXPECT_EQ(tree.GetCount(top), 1u);
  EXPECT_EQ(tree.GetCount(nullptr), 1u);  // top-level nodes
  EXPECT_EQ(tree.GetCount(), 2u);         // nodes in use
}

TEST(QCTreeTest, AddHeadAndAddTailKeepOrder) {
  QCTree tree(8);
  Item a(1), b(2), c(3), d(4);
  QCNode *top = tree.AddTail(&a);
  tree.AddTail(&b, top);
  tree.AddTail(&c, top);
  tree.AddHead(&d, top);
  EXPECT_EQ(Children(tree, top), (std::vector<int>{4, 2, 3}));
  QCNode *pos = tree.GetTailPosition(top);
  // Only the object is exchanged; the node keeps its place and pos stays valid.
  tree.SetAt(pos, &a);
  EXPECT_EQ(tree.GetAt(pos), &a);
}

TEST(QCTreeTest, ReleasingThreeLevelSubtreeReturnsEveryNode) {
  QCTree tree(16);
  Item it(0);
  QCNode *root = tree.AddTail(&it);
  QCNode *other = tree.AddTail(&it);
  QCNode *l1a = tree.AddTail(&it, root);
  QCNode *l1b = tree.AddTail(&it, root);
  tree.AddTail(&it, l1a);
  QCNode *l2 = tree.AddTail(&it, l1a);
  tree.AddTail(&it, l2);  // third level below root
  tree.AddTail(&it, l1b);
  tree.AddTail(&it, other);
  ASSERT_EQ(tree.GetCount(), 9u);

  // RemoveRight releases everything below the node but keeps the node itself. Of nine nodes, root,
  // other and the child of other remain.
  tree.RemoveRight(root);  // six nodes below root
  EXPECT_EQ(tree.GetCount(), 3u);
  EXPECT_TRUE(tree.IsEmpty(root));
  EXPECT_EQ(tree.GetCount(other), 1u);

  tree.AddTail(&it, root);
  tree.AddTail(&it, tree.GetHeadPosition(root));
  // RemoveAt takes the node along with its subtree: five nodes in use become two.
  tree.RemoveAt(root);  // root with its two descendants
  EXPECT_EQ(tree.GetCount(), 2u);
  EXPECT_EQ(tree.GetHeadPosition(nullptr), other);

  tree.RemoveAll();
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_EQ(tree.GetHeadPosition(nullptr), nullptr);
  // Every node is back: the whole pool can be taken again.
  for (int i = 0; i < 16; ++i) EXPECT_NE(tree.AddTail(&it), nullptr) << i;
  // The seventeenth add fails, so the releases above did not put any node into the pool twice.
  EXPECT_EQ(tree.AddTail(&it), nullptr);
}

TEST(QCTreeTest, RemoveAtUnlinksFromMiddleFirstAndLast) {
  QCTree tree(8);
  Item a(1), b(2), c(3), d(4);
  QCNode *na = tree.AddTail(&a);
  QCNode *nb = tree.AddTail(&b);
  tree.AddTail(&c);
  QCNode *nd = tree.AddTail(&d);
  // The three removals cover the three ways to relink: between two neighbours, at the head and at
  // the tail.
  tree.RemoveAt(nb);
  EXPECT_EQ(Children(tree, nullptr), (std::vector<int>{1, 3, 4}));
  tree.RemoveAt(na);
  EXPECT_EQ(Children(tree, nullptr), (std::vector<int>{3, 4}));
  tree.RemoveAt(nd);
  EXPECT_EQ(Children(tree, nullptr), (std::vector<int>{3}));
  EXPECT_EQ(tree.GetCount(), 1u);
}

TEST(QCTreeTest, NodeReleasedLastIsReusedFirst) {
  QCTree tree(8);
  Item it(0);
  QCNode *top = tree.AddTail(&it);
  QCNode *c1 = tree.AddTail(&it, top);
  QCNode *c2 = tree.AddTail(&it, top);
  QCNode *g = tree.AddTail(&it, c1);
  tree.RemoveRight(top);  // released in the order g, c1, c2
  // The pool hands nodes out like a stack, so they come back in the reverse of the release order.
  // Children are released before their parent, which puts g at the bottom, below c1.
  EXPECT_EQ(tree.NewNode(), c2);
  EXPECT_EQ(tree.NewNode(), c1);
  EXPECT_EQ(tree.NewNode(), g);
  // Counts top and the three nodes just taken, although those are not linked into any list.
  EXPECT_EQ(tree.GetCount(), 4u);
}

TEST(QCTreeTest, FreshPoolIsTakenInPoolOrder) {
  QCTree tree(3);
  QCNode *a = tree.NewNode();
  QCNode *b = tree.NewNode();
  // The pool is one array, so the second fresh node directly follows the first.
  EXPECT_EQ(b, a + 1);
  // FreeNode returns how many nodes are still in use.
  EXPECT_EQ(tree.FreeNode(b), 1u);
  EXPECT_EQ(tree.NewNode(), b);
}

// Each node is the only child of the one before, 200000 levels deep. A release that called itself
// once per level could run out of stack here.
TEST(QCTreeTest, DeepChainIsReleasedWithoutRecursion) {
  const int n = 200000;
  QCTree tree(n);
  Item it(0);
  QCNode *p = nullptr;
  // p starts as null, so the first node goes to the top level.
  for (int i = 0; i < n; ++i) p = tree.AddTail(&it, p);
  ASSERT_EQ(tree.GetCount(), static_cast<uint32_t>(n));
  tree.RemoveAll();
  EXPECT_EQ(tree.GetCount(), 0u);
}

using QCTreeDeathTest = ::testing::Test;

TEST(QCTreeDeathTest, PreconditionsStopWithMessageOperationAndFile) {
  // In this style each death test runs in a freshly started process, which runs this test again up
  // to the statement in question.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QCTree tree(2);
  QCNode *none = nullptr;
  // The pattern fixes the order of the message: the failed condition, then the operation, then the
  // source file.
  EXPECT_DEATH(tree.GetHead(nullptr), "pNode != NULL.*GetHead.*qelcmn");
  EXPECT_DEATH(tree.GetTail(nullptr), "pNode != NULL.*GetTail.*qelcmn");
  EXPECT_DEATH(tree.GetNext(none), "pNode != NULL.*GetNext.*qelcmn");
  EXPECT_DEATH(tree.GetAt(nullptr), "pNode != NULL.*GetAt.*qelcmn");
  EXPECT_DEATH(tree.SetAt(nullptr, nullptr), "pNode != NULL.*SetAt.*qelcmn");
  EXPECT_DEATH(tree.RemoveAt(nullptr), "pOldNode != NULL.*RemoveAt.*qelcmn");
  QCNode *loose = tree.NewNode();  // not linked anywhere: its parent list is empty
  // The node is not null, so the first check passes. The stop comes from the search through the
  // parent's list, hence pNode in the message and not pOldNode.
  EXPECT_DEATH(tree.RemoveAt(loose), "pNode != NULL.*RemoveAt.*qelcmn");
  QCTree empty(1);
  QCNode spare{};
  // No node of this tree is in use, so the count has nothing to take off and the check must stop
  // the call.
  EXPECT_DEATH(empty.FreeNode(&spare), "m_nCount > 0.*FreeNode.*qelcmn");
}

TEST(QCMemoryTest, BlocksAreZeroFilledAndNullIsAllowed) {
  auto *p = static_cast<unsigned char *>(QNewPtr(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(QDeletePtr(p), 0);
  EXPECT_EQ(QDeletePtr(nullptr), 0);
  void *z = QNewPtr(0);  // an empty block is still a block
  EXPECT_NE(z, nullptr);
  QDeletePtr(z);

  void *m = NewMem(16);
  // The handle and the locked pointer are the same address.
  EXPECT_EQ(LockMem(m), m);
  EXPECT_EQ(UnlockMem(m), 0);
  // Unlocking null is reported with 1 but does not stop the program, unlike the tree
  // preconditions.
  EXPECT_EQ(UnlockMem(nullptr), 1);
  EXPECT_EQ(DeleteMem(m), 0);
  EXPECT_EQ(MemInit(), 0);
  EXPECT_EQ(MemFinish(), 0);
}

TEST(QCStatusTest, StatusWordStartsNotReady) {
  QCStatus s;
  EXPECT_EQ(s.GetStatus(), static_cast<uint32_t>(QS_NotReady));
  // A new status word is not ready until someone sets success, which is the value 0.
  s.SetStatus(QS_Success);
  EXPECT_EQ(s.GetStatus(), 0u);
}

}  // namespace
