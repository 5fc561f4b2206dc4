// Pointer list: order of adding, cursor movement, removal and release.
#include <gtest/gtest.h>

#include <vector>

#include "Mem.h"
#include "Ptrlist.h"
#include "testutil.h"

namespace {

// Only the addresses of these variables matter, since the list holds plain pointers. X mostly
// stands for an item that is not in the list; the insertion test reverses this and adds X before a
// missing D.
int A, B, C, D, X;

class PtrListTest : public ::testing::Test {
  protected:
    PtrList *list = nullptr;
    int blocksBefore = 0;
    void SetUp() override {
        // The count is taken before the list record is made, so that the comparison in TearDown
        // covers the record as well as its nodes.
        blocksBefore = memBlockCount();
        PtrListCreate(&list);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        // Clearing releases the nodes and FREE then releases the record. Freeing the record first
        // would lose the only way to reach the nodes, and the block count would not return to its
        // starting value.
        PtrListClear(list);
        FREE(list);
        EXPECT_EQ(memBlockCount(), blocksBefore);
    }
    void Fill(std::vector<void *> items) {
        for (void *item : items) PtrListAddTail(list, item);
    }
    // The items from the head, checked against a walk from the tail and the count.
    std::vector<void *> Walk() {
        std::vector<void *> forward, backward;
        for (PtrListNode *n = list->head; n; n = n->next) forward.push_back(n->item);
        // Each item met on the way from the tail goes to the front, so both vectors agree only if
        // the prev links mirror the next links.
        for (PtrListNode *n = list->tail; n; n = n->prev) backward.insert(backward.begin(), n->item);
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(PtrListCount(list), (int)forward.size());
        EXPECT_EQ(list->head == nullptr, list->tail == nullptr);
        return forward;
    }
};

TEST_F(PtrListTest, AddHeadReversesAndAddTailKeepsOrder) {
    PtrListAddHead(list, &A);
    PtrListAddHead(list, &B);
    PtrListAddHead(list, &C);
    EXPECT_EQ(Walk(), (std::vector<void *>{&C, &B, &A}));
    EXPECT_EQ(list->cursor, list->head); // the node just added

    PtrList *other;
    PtrListCreate(&other);
    PtrListAddTail(other, &A);
    EXPECT_EQ(other->cursor, other->head); // first node of an empty list
    PtrListAddTail(other, &B);
    PtrListAddTail(other, &C);
    EXPECT_EQ(other->cursor, other->head); // unchanged afterwards
    std::vector<void *> walked;
    // PtrListNext looks up the item it is given, so this loop needs distinct, non-null items: a
    // null item would end it early.
    for (void *item = PtrListFirst(other); item; item = PtrListNext(other, item)) walked.push_back(item);
    EXPECT_EQ(walked, (std::vector<void *>{&A, &B, &C}));
    PtrListClear(other);
    FREE(other);
}

TEST_F(PtrListTest, FirstAndLastOnEmptyListClearTheCursor) {
    // Never linked into the list. Its address only gives the cursor a non-null value, so that the
    // null seen afterwards must have been written by the call.
    PtrListNode bogus;
    list->cursor = &bogus;
    EXPECT_EQ(PtrListFirst(list), nullptr);
    EXPECT_EQ(list->cursor, nullptr);
    list->cursor = &bogus;
    EXPECT_EQ(PtrListLast(list), nullptr);
    EXPECT_EQ(list->cursor, nullptr);
}

TEST_F(PtrListTest, NextAndPrevAtTheEndsAndForMissingItems) {
    Fill({&A, &B, &C});
    PtrListNode *nodeA = list->head, *nodeB = nodeA->next, *nodeC = list->tail;
    // A null result has two meanings, told apart by the cursor. Stepping past an end leaves the
    // cursor on the end node, while an item that is not found sets it to null.
    struct Case {
        bool next;
        void *item;
        void *result;
        PtrListNode *cursor;
    } cases[] = {
        {true, &A, &B, nodeB},    {true, &C, nullptr, nodeC}, {true, &X, nullptr, nullptr},
        {false, &C, &B, nodeB},   {false, &A, nullptr, nodeA}, {false, &X, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        void *result = c.next ? PtrListNext(list, c.item) : PtrListPrev(list, c.item);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(list->cursor, c.cursor);
    }
    // The last row left the cursor null, so finding it on C shows that PtrListLast moved it.
    EXPECT_EQ(PtrListLast(list), &C);
    EXPECT_EQ(list->cursor, nodeC);
    EXPECT_EQ(PtrListFind(list, &B), nodeB);
    EXPECT_EQ(PtrListFind(list, &X), nullptr);
}

TEST_F(PtrListTest, RemoveMovesCursorToSuccessorOrPredecessor) {
    struct Case {
        void *remove;
        std::vector<void *> left;
        int cursorIndex; // into the list left over; -1: none
    } cases[] = {
        {&A, {&B, &C, &D}, 0}, // head: the new head
        {&B, {&A, &C, &D}, 1}, // middle: its successor
        {&D, {&A, &B, &C}, 2}, // tail: the new tail
    };
    for (const Case &c : cases) {
        // The previous row leaves three items behind, so each row starts from a cleared list.
        PtrListClear(list);
        Fill({&A, &B, &C, &D});
        EXPECT_EQ(PtrListRemove(list, c.remove), list);
        EXPECT_EQ(Walk(), c.left);
        // The index counts steps from the head. Removing B leaves A, C, D, and one step reaches C,
        // the old successor.
        PtrListNode *expected = list->head;
        for (int i = 0; i < c.cursorIndex; i++) expected = expected->next;
        EXPECT_EQ(list->cursor, expected);
    }
    // An item that is not in the list.
    EXPECT_EQ(PtrListRemove(list, &X), nullptr);
    // The last row left the cursor on C, so the null here comes from the failed removal.
    EXPECT_EQ(list->cursor, nullptr);
    EXPECT_EQ(PtrListCount(list), 3);
}

TEST_F(PtrListTest, RemovingTheOnlyItemEmptiesTheList) {
    Fill({&A});
    EXPECT_EQ(PtrListRemove(list, &A), list);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
    EXPECT_EQ(list->cursor, nullptr);
    EXPECT_EQ(PtrListCount(list), 0);
}

TEST_F(PtrListTest, InsertBeforePresentAndMissingItems) {
    struct Case {
        void *before;
        std::vector<void *> result;
    } cases[] = {
        {&A, {&X, &A, &B, &C}},
        {&B, {&A, &X, &B, &C}},
        {&C, {&A, &B, &X, &C}},
        {&D, {&X, &A, &B, &C}}, // not in the list: added at the head
    };
    for (const Case &c : cases) {
        PtrListClear(list);
        Fill({&A, &B, &C});
        EXPECT_EQ(PtrListInsertBefore(list, &X, c.before), list);
        EXPECT_EQ(Walk(), c.result);
        // Stops the test before the next line would dereference a null cursor.
        ASSERT_NE(list->cursor, nullptr);
        EXPECT_EQ(list->cursor->item, &X);
    }
}

TEST_F(PtrListTest, RemoveHeadAndTail) {
    EXPECT_EQ(PtrListRemoveHead(list), nullptr);
    EXPECT_EQ(PtrListRemoveTail(list), nullptr);
    Fill({&A, &B, &C});
    EXPECT_EQ(PtrListRemoveHead(list), &A);
    EXPECT_EQ(list->cursor, list->head);
    EXPECT_EQ(Walk(), (std::vector<void *>{&B, &C}));

    PtrListFirst(list); // cursor on B, not on the tail
    EXPECT_EQ(PtrListRemoveTail(list), &C);
    EXPECT_EQ(list->cursor, list->head);
    PtrListAddTail(list, &D);
    PtrListLast(list); // cursor on the tail
    EXPECT_EQ(PtrListRemoveTail(list), &D);
    // Removing the node under the cursor by way of the tail leaves no cursor, although B is still
    // in the list. PtrListRemove differs here: it moves the cursor to the new tail.
    EXPECT_EQ(list->cursor, nullptr);
    EXPECT_EQ(PtrListRemoveTail(list), &B);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->cursor, nullptr);
    EXPECT_EQ(Walk(), std::vector<void *>{});
}

TEST_F(PtrListTest, ClearKeepsItemsClearAndFreeReleasesThem) {
    TRACKED_MEMORY_ONLY();
    Fill({&A, &B});
    // The items are addresses of static variables, so clearing may release the nodes but must not
    // free what they point to.
    EXPECT_EQ(PtrListClear(list), list);
    EXPECT_EQ(Walk(), std::vector<void *>{});
    EXPECT_EQ(list->cursor, nullptr);

    int before = memBlockCount();
    // These items come from MALLOC because PtrListClearAndFree releases the items along with the
    // nodes.
    for (int i = 0; i < 3; i++) PtrListAddHead(list, MALLOC(8));
    EXPECT_EQ(memBlockCount(), before + 6); // three items, three nodes
    EXPECT_EQ(PtrListClearAndFree(list), list);
    EXPECT_EQ(memBlockCount(), before);
    EXPECT_EQ(PtrListCount(list), 0);
    EXPECT_EQ(list->head, nullptr);
}

} // namespace
