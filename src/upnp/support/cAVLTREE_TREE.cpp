/*
 * Implements a height-balanced search tree of caller-supplied item pointers, guarded by a mutex.
 * Inserting and removing recurse down from the root and rebalance on the way back, each level
 * telling its parent whether its height changed. A balance of -1 means the left side is one level
 * taller, 1 the right side. Items that compare equal share one tree position as a chain linked
 * through next, whose head alone carries the children and balance. Callbacks for deleting and
 * visiting run while the mutex is held.
 */
#include "upnp/support/cAVLTREE_TREE.h"

#include "common/wsupport/cLOCKMutex.h"
#include "upnp/log/dbgOut.h"

namespace {

using Node = cAVLTREE_NODE;

// The default order is by pointer value, so with it a search key must be the item pointer itself.
int compareAddresses(const void* a, const void* b, Node*, void*)
{
    if (a < b)
        return -1;
    return a > b ? 1 : 0;
}

// The slot is the link that holds the subtree, either a parent's child pointer or root_, so
// assigning it reattaches the subtree. Parent links are updated here; balances are left to the
// caller.
void rotateRight(Node*& slot)
{
    Node* top = slot;
    Node* left = top->left;
    top->left = left->right;
    if (top->left != nullptr)
        top->left->parent = top;
    left->right = top;
    left->parent = top->parent;
    top->parent = left;
    slot = left;
}

void rotateLeft(Node*& slot)
{
    Node* top = slot;
    Node* right = top->right;
    top->right = right->left;
    if (top->right != nullptr)
        top->right->parent = top;
    right->left = top;
    right->parent = top->parent;
    top->parent = right;
    slot = right;
}

// The subtree at slot is two taller on the left. True when its height shrank by the repair.
bool repairLeftHeavy(Node*& slot)
{
    Node* top = slot;
    Node* left = top->left;
    // A single rotation is enough when the left child does not lean right. A child balance of 0
    // arises only on removal, and then the height stays the same: with a right side of height 1
    // and both grandchildren of height 2, the subtree is 4 high before and after.
    if (left->balance <= 0) {
        bool shrank = left->balance != 0;
        rotateRight(slot);
        top->balance = shrank ? 0 : -1;
        left->balance = shrank ? 0 : 1;
        return shrank;
    }
    // The left child leans right, so its right child is lifted over both nodes by two rotations.
    Node* middle = left->right;
    rotateLeft(top->left);
    rotateRight(slot);
    // The middle node's subtrees are split between the other two. If its left one was taller, top
    // receives the shorter right one and ends up leaning right, hence 1.
    top->balance = middle->balance == -1 ? 1 : 0;
    left->balance = middle->balance == 1 ? -1 : 0;
    middle->balance = 0;
    return true;
}

// Mirror image of repairLeftHeavy; a change to one needs the same change in the other.
bool repairRightHeavy(Node*& slot)
{
    Node* top = slot;
    Node* right = top->right;
    if (right->balance >= 0) {
        bool shrank = right->balance != 0;
        rotateLeft(slot);
        top->balance = shrank ? 0 : 1;
        right->balance = shrank ? 0 : -1;
        return shrank;
    }
    Node* middle = right->left;
    rotateRight(top->right);
    rotateLeft(slot);
    top->balance = middle->balance == 1 ? -1 : 0;
    right->balance = middle->balance == -1 ? 1 : 0;
    middle->balance = 0;
    return true;
}

// The left subtree of slot lost one level; true when slot's subtree did too.
bool leftShrank(Node*& slot)
{
    if (slot->balance == -1) {
        slot->balance = 0;
        return true;
    }
    // The right side still sets the height: with both sides at 2 and the left dropping to 1, the
    // subtree stays 3 high.
    if (slot->balance == 0) {
        slot->balance = 1;
        return false;
    }
    return repairRightHeavy(slot);
}

bool rightShrank(Node*& slot)
{
    if (slot->balance == 1) {
        slot->balance = 0;
        return true;
    }
    if (slot->balance == 0) {
        slot->balance = -1;
        return false;
    }
    return repairLeftHeavy(slot);
}

// Puts replacement where node stood, with node's children, parent and balance.
void takePlace(Node* replacement, Node* node)
{
    // The next link is deliberately not copied: the replacement keeps its own chain. The caller
    // must still store the replacement in the slot.
    replacement->left = node->left;
    replacement->right = node->right;
    replacement->parent = node->parent;
    replacement->balance = node->balance;
    if (replacement->left != nullptr)
        replacement->left->parent = replacement;
    if (replacement->right != nullptr)
        replacement->right->parent = replacement;
}

}  // namespace

cAVLTREE_TREE::cAVLTREE_TREE()
    : insertCompare_(compareAddresses)
    , searchCompare_(compareAddresses)
{ }

cAVLTREE_TREE::~cAVLTREE_TREE()
{
    // Runs the delete callback for items still held, so its context must outlive the tree.
    clear();
    cLOCKMutex lock(&mutex_);
    if (lock.acquire(10000) != 0)
        dbgOut("~cAVLTREE_TREE |[FAILED]lock()");
}

// Existing nodes are not reordered, so the comparison has to be set before the first insertion.
// Null restores the address order.
AvlCompare cAVLTREE_TREE::setInsertCompare(AvlCompare compare, void* context)
{
    AvlCompare previous = insertCompare_;
    insertCompare_ = compare != nullptr ? compare : compareAddresses;
    insertContext_ = context;
    return previous;
}

// Must order keys the way the insert comparison orders items; otherwise searches and removals
// descend into the wrong branch.
AvlCompare cAVLTREE_TREE::setSearchCompare(AvlCompare compare, void* context)
{
    AvlCompare previous = searchCompare_;
    searchCompare_ = compare != nullptr ? compare : compareAddresses;
    searchContext_ = context;
    return previous;
}

AvlDelete cAVLTREE_TREE::setDeleteCallback(AvlDelete callback, void* context)
{
    AvlDelete previous = delete_;
    delete_ = callback;
    deleteContext_ = context;
    return previous;
}

AvlVisit cAVLTREE_TREE::setVisitCallback(AvlVisit callback, void* context)
{
    AvlVisit previous = visit_;
    visit_ = callback;
    visitContext_ = context;
    return previous;
}

// Stores the item pointer itself. Null means the lock was not had and nothing was inserted.
cAVLTREE_NODE* cAVLTREE_TREE::create_node(void* item)
{
    cLOCKMutex lock(&mutex_);
    if (lock.acquire(kLockTimeoutMs) != 0) {
        dbgOut("create_node |[FAILED]lock()");
        return nullptr;
    }
    Node* node = new Node;
    node->tree = this;
    node->item = item;
    insertAt(root_, nullptr, node);
    ++made_;
    ++inTree_;
    return node;
}

// True when the subtree at slot grew one level taller.
bool cAVLTREE_TREE::insertAt(Node*& slot, Node* parent, Node* node)
{
    if (slot == nullptr) {
        node->parent = parent;
        slot = node;
        return true;
    }
    int order = insertCompare_(node->item, slot->item, slot, insertContext_);
    // An equal item goes to the end of the chain, which keeps insertion order and leaves the
    // tree's shape alone. Its parent link names the previous chain member, not a tree parent.
    if (order == 0) {
        Node* last = slot;
        while (last->next != nullptr)
            last = last->next;
        last->next = node;
        node->parent = last;
        return false;
    }
    if (order < 0) {
        if (!insertAt(slot->left, slot, node))
            return false;
        if (slot->balance == 1) {
            slot->balance = 0;
            return false;
        }
        if (slot->balance == 0) {
            slot->balance = -1;
            return true;
        }
        // The result can be ignored: the child has just grown, so its balance is not 0 and the
        // repair always brings back the height from before the insertion.
        repairLeftHeavy(slot);
        return false;
    }
    if (!insertAt(slot->right, slot, node))
        return false;
    if (slot->balance == -1) {
        slot->balance = 0;
        return false;
    }
    if (slot->balance == 0) {
        slot->balance = 1;
        return true;
    }
    repairRightHeavy(slot);
    return false;
}

// Callers must hold the mutex. Among equal items this gives the chain's head, the one that has
// been there longest.
cAVLTREE_NODE* cAVLTREE_TREE::find(const void* key)
{
    Node* node = root_;
    while (node != nullptr) {
        int order = searchCompare_(key, node->item, node, searchContext_);
        if (order == 0)
            return node;
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

bool cAVLTREE_TREE::search_node(const void* key, void** item)
{
    cLOCKMutex lock(&mutex_);
    if (lock.acquire(kLockTimeoutMs) != 0) {
        dbgOut("search_node |[FAILED]lock()");
        return false;
    }
    Node* node = find(key);
    if (node == nullptr)
        return false;
    if (item != nullptr)
        *item = node->item;
    return true;
}

bool cAVLTREE_TREE::destroy_node(const void* key, void** item)
{
    cLOCKMutex lock(&mutex_);
    if (lock.acquire(kLockTimeoutMs) != 0) {
        dbgOut("destroy_node |[FAILED]lock()");
        return false;
    }
    Node* removed = nullptr;
    removeKey(root_, key, &removed);
    if (removed == nullptr)
        return false;
    // Read out before the node is freed. The delete callback gets the item last, once node and
    // count are gone, and runs even when the item is also handed to the caller.
    void* removedItem = removed->item;
    delete removed;
    --inTree_;
    if (item != nullptr)
        *item = removedItem;
    if (delete_ != nullptr)
        delete_(removedItem, deleteContext_);
    return true;
}

// True when the subtree at slot became one level lower.
bool cAVLTREE_TREE::removeKey(Node*& slot, const void* key, Node** removed)
{
    if (slot == nullptr)
        return false;
    int order = searchCompare_(key, slot->item, slot, searchContext_);
    // The short circuit matters: rebalancing may run only when the child subtree really lost a
    // level.
    if (order < 0)
        return removeKey(slot->left, key, removed) && leftShrank(slot);
    if (order > 0)
        return removeKey(slot->right, key, removed) && rightShrank(slot);
    *removed = slot;
    // Only the head is removed; the next equal item inherits its position, so no height changes.
    // Removing all equal items takes one call for each.
    if (slot->next != nullptr) {
        Node* follower = slot->next;
        takePlace(follower, slot);
        slot = follower;
        return false;
    }
    return removeAt(slot);
}

bool cAVLTREE_TREE::removeAt(Node*& slot)
{
    Node* node = slot;
    if (node->left == nullptr || node->right == nullptr) {
        slot = node->left != nullptr ? node->left : node->right;
        if (slot != nullptr)
            slot->parent = node->parent;
        return true;
    }
    // With two children, the nearest smaller node takes over, bringing its whole chain along. It
    // inherits the old balance, which leftShrank then corrects for the level lost on the left.
    Node* replacement = nullptr;
    bool shrank = detachRightmost(node->left, &replacement);
    takePlace(replacement, node);
    slot = replacement;
    return shrank && leftShrank(slot);
}

// Works on the link itself, so node->left is already up to date when the detached node was the
// direct left child. That is why takePlace has to come afterwards.
bool cAVLTREE_TREE::detachRightmost(Node*& slot, Node** detached)
{
    if (slot->right != nullptr)
        return detachRightmost(slot->right, detached) && rightShrank(slot);
    *detached = slot;
    Node* parent = slot->parent;
    slot = slot->left;
    if (slot != nullptr)
        slot->parent = parent;
    return true;
}

void cAVLTREE_TREE::traverse_node()
{
    cLOCKMutex lock(&mutex_);
    if (lock.acquire(kLockTimeoutMs) != 0) {
        dbgOut("traverse_node |[FAILED]lock()");
        return;
    }
    if (visit_ != nullptr)
        visit(root_);
}

// False once the visit callback asked to stop.
bool cAVLTREE_TREE::visit(Node* node)
{
    if (node == nullptr)
        return true;
    if (!visit(node->left))
        return false;
    // The callback must not remove the node it is given, since next is read from it afterwards.
    // Chain members are visited in insertion order.
    for (Node* member = node; member != nullptr; member = member->next) {
        if (visit_(member->item, member, visitContext_) == 0)
            return false;
    }
    return visit(node->right);
}

void cAVLTREE_TREE::clear()
{
    cLOCKMutex lock(&mutex_);
    if (lock.acquire(kLockTimeoutMs) != 0) {
        dbgOut("clear |[FAILED]lock()");
        return;
    }
    // Until this returns, root_ still leads to freed nodes, so a delete callback must not call
    // back into the tree.
    destroyAll(root_);
    root_ = nullptr;
    inTree_ = 0;
}

void cAVLTREE_TREE::destroyAll(Node* node)
{
    if (node == nullptr)
        return;
    destroyAll(node->left);
    destroyAll(node->right);
    // Both child subtrees are gone by now, and next is saved before its node is freed.
    while (node != nullptr) {
        Node* next = node->next;
        if (delete_ != nullptr)
            delete_(node->item, deleteContext_);
        delete node;
        node = next;
    }
}
