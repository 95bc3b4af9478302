#pragma once

#include "common/wsupport/cLOCK.h"

#include <atomic>
#include <cstdint>

class cAVLTREE_TREE;

// One node of the tree: a caller's item, its place in the tree, and the next node of the same key.
class cAVLTREE_NODE {
public:
    virtual ~cAVLTREE_NODE() = default;

    cAVLTREE_TREE* tree = nullptr;
    void* item = nullptr;
    cAVLTREE_NODE* parent = nullptr;
    // The next node whose item compared equal on insertion, in insertion order.
    cAVLTREE_NODE* next = nullptr;
    cAVLTREE_NODE* left = nullptr;
    cAVLTREE_NODE* right = nullptr;
    // Height of the right subtree less that of the left: -1, 0 or +1.
    std::int8_t balance = 0;
};

// Negative: the item goes (or is looked for) left of the node; positive: right; 0: equal.
using AvlCompare
    = int (*)(const void* itemOrKey, const void* nodeItem, cAVLTREE_NODE* node, void* context);
// 0 ends a traversal.
using AvlVisit = int (*)(void* item, cAVLTREE_NODE* node, void* context);
using AvlDelete = void (*)(void* item, void* context);

// A height-balanced tree of caller-owned items under its own mutex. Items that compare equal on
// insertion are chained behind the first one of their key and keep insertion order.
class cAVLTREE_TREE {
public:
    cAVLTREE_TREE();
    virtual ~cAVLTREE_TREE();
    cAVLTREE_TREE(const cAVLTREE_TREE&) = delete;
    cAVLTREE_TREE& operator=(const cAVLTREE_TREE&) = delete;

    // Each setter returns the previous callback.
    AvlCompare setInsertCompare(AvlCompare compare, void* context);
    AvlCompare setSearchCompare(AvlCompare compare, void* context);
    AvlDelete setDeleteCallback(AvlDelete callback, void* context);
    AvlVisit setVisitCallback(AvlVisit callback, void* context);

    // The new node, or null when the lock was not obtained.
    cAVLTREE_NODE* create_node(void* item);
    bool search_node(const void* key, void** item);
    // Removes the first node of the key and hands its item to the delete callback.
    bool destroy_node(const void* key, void** item);
    // Visits every item in key order until the visit callback answers 0.
    void traverse_node();
    void clear();
    std::uint32_t count() const { return inTree_; }

    static constexpr std::uint32_t kLockTimeoutMs = 5000;

private:
    cAVLTREE_NODE* find(const void* key);
    bool insertAt(cAVLTREE_NODE*& slot, cAVLTREE_NODE* parent, cAVLTREE_NODE* node);
    bool removeKey(cAVLTREE_NODE*& slot, const void* key, cAVLTREE_NODE** removed);
    bool removeAt(cAVLTREE_NODE*& slot);
    bool detachRightmost(cAVLTREE_NODE*& slot, cAVLTREE_NODE** detached);
    bool visit(cAVLTREE_NODE* node);
    void destroyAll(cAVLTREE_NODE* node);

    MutexHandle mutex_;
    AvlCompare insertCompare_;
    void* insertContext_ = nullptr;
    AvlCompare searchCompare_;
    void* searchContext_ = nullptr;
    AvlVisit visit_ = nullptr;
    void* visitContext_ = nullptr;
    AvlDelete delete_ = nullptr;
    void* deleteContext_ = nullptr;
    cAVLTREE_NODE* root_ = nullptr;
    std::uint32_t made_ = 0;
    std::atomic<std::uint32_t> inTree_{0};
};
