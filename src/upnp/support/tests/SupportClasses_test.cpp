/*
 * Runs the support classes through a table of named cases, each a lambda that builds its own
 * objects and checks them; one parameterised test calls whichever case it is given. The tree cases
 * lean on a fixture whose callbacks record visits and deletions, and on a walk that recomputes
 * heights from the links. The others drive version info, registry key, security attributes, queue,
 * list buffer, thread holder and waits. Output variables are often preset to a wrong value, to
 * show that the call writes them.
 */
#include "platform/tests/TempRoot.h"
#include "upnp/support/WaitWithStop.h"
#include "upnp/support/cAVLTREE_TREE.h"
#include "upnp/support/cLISTBUF.h"
#include "upnp/support/cQUEUE.h"
#include "upnp/support/cREG.h"
#include "upnp/support/cSECATTR.h"
#include "upnp/support/cTHREAD.h"
#include "upnp/support/cVERINFO.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Items are keyed by their first field; the second tells items of one key apart.
struct Item {
    int key;
    int tag;
};

// Serves insertion and search alike, as the tests pass an Item as the key; the tag plays no part.
// Comparing instead of subtracting keeps extreme keys from overflowing.
int compareKeys(const void* item, const void* nodeItem, cAVLTREE_NODE*, void*)
{
    int a = static_cast<const Item*>(item)->key;
    int b = static_cast<const Item*>(nodeItem)->key;
    return a < b ? -1 : (a > b ? 1 : 0);
}

struct Visits {
    std::vector<const Item*> seen;
    // 0 never stops a traversal, because the first visit already makes the count 1.
    std::size_t stopAfter = 0;
};

int recordVisit(void* item, cAVLTREE_NODE*, void* context)
{
    auto* visits = static_cast<Visits*>(context);
    visits->seen.push_back(static_cast<const Item*>(item));
    return visits->seen.size() == visits->stopAfter ? 0 : 1;
}

// Stores the pointer without reading through it. Cases declare their items after the fixture, so
// those items are already gone when the tree ends and hands the rest back.
void recordDelete(void* item, void* context)
{
    static_cast<std::vector<const Item*>*>(context)->push_back(static_cast<const Item*>(item));
}

// Checks the tree's links and balance bytes; answers the subtree's height.
int checkShape(const cAVLTREE_NODE* node, const cAVLTREE_NODE* parent, std::size_t* nodes)
{
    if (node == nullptr)
        return 0;
    EXPECT_EQ(node->parent, parent);
    // Chained nodes of one key are counted too, so the total can be compared with count().
    for (const cAVLTREE_NODE* member = node; member != nullptr; member = member->next)
        ++*nodes;
    int left = checkShape(node->left, node, nodes);
    int right = checkShape(node->right, node, nodes);
    // Heights are measured on the way up, not taken from the nodes: a left height of 2 and a right
    // one of 3 demand a stored balance of 1.
    EXPECT_EQ(node->balance, right - left);
    return 1 + std::max(left, right);
}

// The tree keeps its root private, so it is reached by climbing from a node. That node must still
// be in the tree.
const cAVLTREE_NODE* rootOf(const cAVLTREE_NODE* node)
{
    while (node != nullptr && node->parent != nullptr)
        node = node->parent;
    return node;
}

struct TreeFixture {
    // Before the tree, which hands its items back into them as it ends.
    Visits visits;
    std::vector<const Item*> deleted;
    cAVLTREE_TREE tree;

    TreeFixture()
    {
        tree.setInsertCompare(compareKeys, nullptr);
        tree.setSearchCompare(compareKeys, nullptr);
        tree.setVisitCallback(recordVisit, &visits);
        tree.setDeleteCallback(recordDelete, &deleted);
    }
};

struct SupportCase {
    const char* name;
    std::function<void()> run;
};

class SupportClassCase : public ::testing::TestWithParam<SupportCase> { };

TEST_P(SupportClassCase, Holds)
{
    GetParam().run();
}

const SupportCase kCases[] = {
    {"EqualKeysGiveTheFirstAndTheNextTakesItsPlace",
        [] {
            TreeFixture f;
            Item first{5, 1}, second{5, 2}, other{3, 0};
            ASSERT_NE(f.tree.create_node(&first), nullptr);
            ASSERT_NE(f.tree.create_node(&other), nullptr);
            ASSERT_NE(f.tree.create_node(&second), nullptr);
            Item key{5, 0};
            void* found = nullptr;
            ASSERT_TRUE(f.tree.search_node(&key, &found));
            EXPECT_EQ(found, &first);
            // Removes only the head of the chain; second must then answer for key 5 in its place.
            ASSERT_TRUE(f.tree.destroy_node(&key, &found));
            EXPECT_EQ(found, &first);
            EXPECT_EQ(f.deleted, std::vector<const Item*>{&first});
            ASSERT_TRUE(f.tree.search_node(&key, &found));
            EXPECT_EQ(found, &second);
            EXPECT_EQ(f.tree.count(), 2u);
        }},
    {"TraversalStopsAtTheFirstZero",
        [] {
            TreeFixture f;
            std::vector<Item> items{{4, 0}, {1, 0}, {3, 0}, {2, 0}, {5, 0}};
            for (Item& item : items)
                f.tree.create_node(&item);
            // recordVisit answers 0 on its second call, so 3, 4 and 5 are never visited.
            f.visits.stopAfter = 2;
            f.tree.traverse_node();
            ASSERT_EQ(f.visits.seen.size(), 2u);
            EXPECT_EQ(f.visits.seen[0]->key, 1);
            EXPECT_EQ(f.visits.seen[1]->key, 2);
        }},
    {"TraversalIsInKeyOrderWithChainsInInsertionOrder",
        [] {
            TreeFixture f;
            // Key 2 comes three times with others between, so its chain is built across separate
            // insertions and must come out as tags 1, 2, 3 between keys 1 and 3.
            std::vector<Item> items{{2, 1}, {1, 1}, {2, 2}, {3, 1}, {2, 3}};
            for (Item& item : items)
                f.tree.create_node(&item);
            f.tree.traverse_node();
            std::vector<std::pair<int, int>> order;
            for (const Item* item : f.visits.seen)
                order.emplace_back(item->key, item->tag);
            EXPECT_EQ(
                order, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}, {2, 3}, {3, 1}}));
        }},
    {"RandomInsertsAndRemovalsKeepTheTreeBalanced",
        [] {
            TreeFixture f;
            // Sized up front: the tree keeps the address of each element, and a growing vector
            // would move them.
            std::vector<Item> items(400);
            std::mt19937 random(7);
            const cAVLTREE_NODE* anyNode = nullptr;
            for (std::size_t i = 0; i < items.size(); ++i) {
                // 400 items over 150 possible keys force at least 250 of them into chains behind
                // an equal key.
                items[i] = {static_cast<int>(random() % 150), static_cast<int>(i)};
                anyNode = f.tree.create_node(&items[i]);
                ASSERT_NE(anyNode, nullptr);
            }
            std::multiset<int> expected;
            for (const Item& item : items)
                expected.insert(item.key);
            for (int round = 0; round < 300; ++round) {
                Item key{static_cast<int>(random() % 150), 0};
                void* removed = nullptr;
                bool present = expected.count(key.key) > 0;
                ASSERT_EQ(f.tree.destroy_node(&key, &removed), present);
                if (present) {
                    EXPECT_EQ(static_cast<Item*>(removed)->key, key.key);
                    // Erasing by iterator takes out one copy; erasing by key would drop them all,
                    // while destroy_node removes a single item.
                    expected.erase(expected.find(key.key));
                }
            }
            ASSERT_EQ(f.tree.count(), expected.size());
            f.tree.traverse_node();
            std::vector<int> keys;
            for (const Item* item : f.visits.seen)
                keys.push_back(item->key);
            EXPECT_EQ(keys, std::vector<int>(expected.begin(), expected.end()));
            // The removals may have taken the node kept in anyNode, so a fresh insertion supplies
            // one that is surely in the tree to climb from.
            Item extra{75, -1};
            cAVLTREE_NODE* node = f.tree.create_node(&extra);
            ASSERT_NE(node, nullptr);
            std::size_t nodes = 0;
            checkShape(rootOf(node), nullptr, &nodes);
            EXPECT_EQ(nodes, expected.size() + 1);
        }},
    {"ShapeStaysAvlThroughInsertionsAndRemovals",
        [] {
            TreeFixture f;
            std::vector<Item> items(64);
            cAVLTREE_NODE* node = nullptr;
            for (int i = 0; i < 64; ++i) {
                items[i] = {i, 0};
                node = f.tree.create_node(&items[i]);
            }
            std::size_t nodes = 0;
            int height = checkShape(rootOf(node), nullptr, &nodes);
            EXPECT_EQ(nodes, 64u);
            // Six full levels hold 63 nodes, so 7 is the least height 64 nodes can have.
            EXPECT_LE(height, 7);
            // Takes out 0, 3 and so on to 63, which is 22 keys. Key 63 was the last one inserted,
            // so node must be replaced before rootOf is called again.
            for (int i = 0; i < 64; i += 3) {
                Item key{i, 0};
                ASSERT_TRUE(f.tree.destroy_node(&key, nullptr));
            }
            Item extra{100, 0};
            node = f.tree.create_node(&extra);
            nodes = 0;
            checkShape(rootOf(node), nullptr, &nodes);
            EXPECT_EQ(nodes, 64u - 22u + 1u);
            EXPECT_EQ(f.tree.count(), nodes);
        }},
    {"ClearHandsEveryItemBack",
        [] {
            TreeFixture f;
            // Two items share key 1, so clear must also reach the chained one to record three
            // deletions.
            std::vector<Item> items{{1, 0}, {1, 1}, {2, 0}};
            for (Item& item : items)
                f.tree.create_node(&item);
            f.tree.clear();
            EXPECT_EQ(f.deleted.size(), 3u);
            EXPECT_EQ(f.tree.count(), 0u);
            Item key{1, 0};
            EXPECT_FALSE(f.tree.search_node(&key, nullptr));
        }},
    {"DefaultOrderIsByAddress",
        [] {
            // No fixture here, since it would install compareKeys over the default order.
            cAVLTREE_TREE tree;
            int values[3] = {};
            tree.create_node(&values[2]);
            tree.create_node(&values[0]);
            tree.create_node(&values[1]);
            void* found = nullptr;
            ASSERT_TRUE(tree.search_node(&values[1], &found));
            EXPECT_EQ(found, &values[1]);
            // The address one past the array may be formed but belongs to no item, so nothing is
            // found to remove.
            EXPECT_FALSE(tree.destroy_node(&values[0] + 3, nullptr));
        }},
    {"FileVersionComparesNumberByNumber",
        [] {
            cVERINFO info(VERSIONED_SAMPLE);
            std::string version;
            EXPECT_EQ(info.getFileVersion(&version), 8u);
            EXPECT_EQ(version, "1.1.5.20");
            // The first numbers tie and the second decides, 1 against 0; the last pair is not
            // reached.
            EXPECT_EQ(info.compareFileVersion(1, 0, 0, 8), 1);
            EXPECT_EQ(info.compareFileVersion(1, 1, 5, 20), 0);
            EXPECT_EQ(info.compareFileVersion(1, 1, 5, 21), -1);
            EXPECT_EQ(info.compareFileVersion(2, 0, 0, 0), -1);
        }},
    {"NoVersionBlockComparesAsSmaller",
        [] {
            cVERINFO info("/nonexistent/OxwPTPIP.dll");
            std::string version = "x";
            EXPECT_EQ(info.getFileVersion(&version), 0u);
            EXPECT_EQ(version, "");
            EXPECT_EQ(info.compareFileVersion(0, 0, 0, 0), -1);
        }},
    {"RegistryKeyReadsValuesAndRefusesMissingKeys",
        [] {
            TempRoot root;
            const std::wstring key = L"SOFTWARE\\Norva\\OxwUPNPSV";
            ASSERT_TRUE(Registry::SetValue(RegistryHive::LocalMachine, key, L"SearchInterval",
                RegistryValue::FromDword(5000)));
            ASSERT_TRUE(Registry::SetValue(
                RegistryHive::LocalMachine, key, L"LogPath", RegistryValue::FromString(L"x")));
            cREG reg;
            EXPECT_FALSE(reg.openRead(L"SOFTWARE\\Norva\\Missing"));
            EXPECT_EQ(reg.queryValueSize(L"SearchInterval"), 0u);
            ASSERT_TRUE(reg.openRead(key + L"\\"));
            EXPECT_EQ(reg.path(), key);
            std::uint32_t value = 0;
            // Spelled in lower case, unlike the stored name: value names are matched without
            // regard to case.
            ASSERT_TRUE(reg.queryDword(L"searchinterval", &value));
            EXPECT_EQ(value, 5000u);
            // The string takes 4 bytes, just as a DWORD does, so it is the type check that refuses
            // it.
            EXPECT_FALSE(reg.queryDword(L"LogPath", &value));
            EXPECT_EQ(reg.queryValueSize(L"LogPath"), 4u);
            EXPECT_EQ(reg.queryValueSize(L"Missing"), 0u);
            char small[2];
            std::uint32_t size = sizeof small;
            EXPECT_FALSE(reg.queryValue(L"LogPath", small, &size));
            EXPECT_EQ(size, 4u);
            EXPECT_TRUE(reg.close());
            EXPECT_FALSE(reg.close());
            EXPECT_FALSE(reg.queryDword(L"SearchInterval", &value));
        }},
    {"RegistryKeySeesAChangeByAnotherProcessAStopAndItsClose",
        [] {
            TempRoot root;
            const std::wstring key = L"SOFTWARE\\Norva\\OxwUPNPSV";
            ASSERT_TRUE(Registry::CreateKey(RegistryHive::LocalMachine, key));
            cREG reg;
            std::uint32_t error = 0;
            // Both flags start true, so the waits below must clear them.
            bool stopped = true;
            bool closed = true;
            EXPECT_EQ(reg.notifyChange(true, 0, true), kRegErrorInvalidHandle);
            // With no key ever opened the call returns at once, and error tells this apart from a
            // real time-out.
            EXPECT_EQ(reg.waitChange(nullptr, 0, &stopped, &closed, &error), kWaitTimeout);
            EXPECT_EQ(error, kRegErrorInvalidHandle);
            ASSERT_TRUE(reg.openRead(key));
            ASSERT_EQ(reg.notifyChange(true, 0, true), 0u);
            EXPECT_EQ(reg.waitChange(nullptr, 100, &stopped, &closed, &error), kWaitTimeout);
            // The change has to come from a separate process to show that the counter is shared
            // through the store.
            pid_t child = fork();
            if (child == 0) {
                bool set = Registry::SetValue(
                    RegistryHive::LocalMachine, key, L"AcceptMax", RegistryValue::FromDword(32));
                // _exit skips the exit handlers and destructors the child inherited, which belong
                // to the parent; the status carries the result over.
                _exit(set ? 0 : 1);
            }
            int status = -1;
            // Once the child has ended the change is in place, so the unlimited wait below ends at
            // its first look at the counter.
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(reg.waitChange(nullptr, kInfinite, &stopped, &closed, &error), 0u);
            EXPECT_FALSE(stopped);
            EXPECT_FALSE(closed);

            // Moves the mark past the child's change; otherwise the wait for the close could end
            // on that change instead.
            ASSERT_EQ(reg.notifyChange(true, 0, true), 0u);
            WaitEvent stop(true, true);
            EXPECT_EQ(reg.waitChange(&stop, kInfinite, &stopped, &closed, &error), 0u);
            EXPECT_TRUE(stopped);
            // The close may come before or during the wait. Either way closeEvent_ is set and
            // stays so, and the wait reports it.
            std::thread closer([&reg] { reg.close(); });
            EXPECT_EQ(reg.waitChange(nullptr, kInfinite, &stopped, &closed, &error), 0u);
            closer.join();
            EXPECT_TRUE(closed);
            EXPECT_FALSE(stopped);
        }},
    {"FullAccessAttributesAreEveryone",
        [] {
            cSECATTR attributes;
            ObjectSecurity security = ObjectSecurity::Default;
            ASSERT_TRUE(attributes.build(&security));
            EXPECT_EQ(security, ObjectSecurity::Everyone);
            attributes.release();
            EXPECT_FALSE(attributes.built());
        }},
    {"QueueOfThreeRefusesTheFourthAndSignalsRoomAndEmptiness",
        [] {
            upnp::cQUEUE queue(3);
            int items[4] = {};
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(queue.dataIn(&items[i], 1000), 0u);
            EXPECT_EQ(queue.dataIn(&items[3], 1000), 14u);
            bool stopped = true;
            EXPECT_EQ(queue.waitRoom(nullptr, 0, &stopped), kWaitTimeout);
            void* out = nullptr;
            ASSERT_EQ(queue.dataOut(&out, 1000), 0u);
            EXPECT_EQ(out, &items[0]);
            EXPECT_EQ(queue.waitRoom(nullptr, 0, &stopped), 0u);
            std::uint32_t error = 1;
            EXPECT_EQ(queue.waitData(nullptr, 0, &stopped, &error), 0u);
            EXPECT_EQ(error, 0u);
            ASSERT_EQ(queue.dataOut(&out, 1000), 0u);
            ASSERT_EQ(queue.dataOut(&out, 1000), 0u);
            EXPECT_EQ(out, &items[2]);
            EXPECT_EQ(queue.waitData(nullptr, 0, &stopped, &error), kWaitTimeout);
            EXPECT_EQ(error, kWaitTimeout);
            EXPECT_EQ(queue.dataOut(&out, 1000), 1168u);
            // Without a capacity the queue gives other codes than a full or an empty one: 13 where
            // a full one gave 14, and 14 where an empty one gave 1168.
            upnp::cQUEUE none;
            EXPECT_EQ(none.dataIn(&items[0], 1000), 13u);
            EXPECT_EQ(none.dataOut(&out, 1000), 14u);
        }},
    {"ListBufferKeepsAnExactFirstBlockAndFreesItWhenRead",
        [] {
            upnp::cLISTBUF buffer(100);
            EXPECT_EQ(buffer.blockCount(), 1u);
            EXPECT_EQ(buffer.totalRoom(), 100u);
            std::vector<std::uint8_t> data(25010);
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<std::uint8_t>(i * 7);
            // The first block takes 100 bytes and the other 24900 exceed the block size of 10240,
            // so they get one block of exactly their length.
            ASSERT_TRUE(buffer.writeData(data.data(), 25000));
            EXPECT_EQ(buffer.blockCount(), 2u);
            EXPECT_EQ(buffer.totalRoom(), 100u + 24900u);
            // Both blocks are full, so even 10 bytes add a block, now of the default 10240.
            ASSERT_TRUE(buffer.writeData(data.data() + 25000, 10));
            EXPECT_EQ(buffer.blockCount(), 3u);
            EXPECT_EQ(buffer.totalRoom(), 100u + 24900u + 10240u);
            std::vector<std::uint8_t> front(100);
            std::size_t count = 0;
            // Consuming the 100 bytes empties the first block, which is then freed: 3 blocks
            // become 2 and 25010 bytes become 24910.
            ASSERT_TRUE(buffer.readData(front.data(), 100, 0, &count, true));
            EXPECT_EQ(count, 100u);
            EXPECT_TRUE(std::equal(front.begin(), front.end(), data.begin()));
            EXPECT_EQ(buffer.blockCount(), 2u);
            EXPECT_EQ(buffer.getTotalUseSize(), 24910u);
            std::uint8_t first = 0;
            ASSERT_TRUE(buffer.readData(&first, 1, 0, &count, false));
            EXPECT_EQ(first, data[100]);
            EXPECT_TRUE(buffer.writeData(nullptr, 0));
            EXPECT_EQ(buffer.getTotalUseSize(), 24910u);
        }},
    {"ListBufferAddsNoBlockForSizeZero",
        [] {
            upnp::cLISTBUF buffer;
            EXPECT_FALSE(buffer.allocBuf(0));
            EXPECT_EQ(buffer.blockCount(), 0u);
            EXPECT_EQ(buffer.totalRoom(), 0u);
            EXPECT_TRUE(buffer.allocBuf(5));
            EXPECT_EQ(buffer.totalRoom(), 10240u);
        }},
    {"ListBufferReadsFromAnOffsetAndReportsShortReads",
        [] {
            upnp::cLISTBUF buffer;
            std::size_t count = 9;
            // A buffer without blocks gives true and a count of 0, while below a block without
            // data gives false.
            EXPECT_TRUE(buffer.readData(nullptr, 10, 0, &count, false));
            EXPECT_EQ(count, 0u);
            buffer.clearData(4, 4);
            char out[16] = {};
            EXPECT_FALSE(buffer.readData(out, 10, 0, &count, false));
            // Blocks hold 4 bytes here, so the text is split into abcd and ef.
            ASSERT_TRUE(buffer.writeData("abcdef", 6));
            EXPECT_EQ(buffer.blockCount(), 2u);
            EXPECT_FALSE(buffer.readData(out, 1, 6, &count, false));
            ASSERT_TRUE(buffer.readData(out, 10, 0, &count, false));
            EXPECT_EQ(count, 6u);
            EXPECT_EQ(std::string(out, 6), "abcdef");
            // A null buffer only counts: from offset 2 of 6 bytes, 4 are left of the 10 asked.
            ASSERT_TRUE(buffer.readData(nullptr, 10, 2, &count, false));
            EXPECT_EQ(count, 4u);
            // Removes cde from the middle and across the block border, leaving ab and f to read as
            // one run.
            ASSERT_TRUE(buffer.readData(out, 3, 2, &count, true));
            EXPECT_EQ(std::string(out, 3), "cde");
            ASSERT_TRUE(buffer.readData(out, 10, 0, &count, false));
            EXPECT_EQ(std::string(out, count), "abf");
            bool stopped = true;
            std::uint32_t error = 1;
            EXPECT_EQ(buffer.waitData(nullptr, 0, &stopped, &error), 0u);
            ASSERT_TRUE(buffer.readData(out, 3, 0, &count, true));
            EXPECT_EQ(buffer.getTotalUseSize(), 0u);
            EXPECT_EQ(buffer.waitData(nullptr, 0, &stopped, &error), kWaitTimeout);
            EXPECT_EQ(error, kWaitTimeout);
        }},
    {"ThreadHolderRefusesASecondThreadWhileTheFirstRuns",
        [] {
            // Keeps the thread running until the test opens it, and counts how often the routine
            // was entered.
            struct Gate {
                WaitEvent release{true};
                std::atomic<int> runs{0};
            } gate;
            auto routine = [](void* raw) -> std::uint32_t {
                auto* g = static_cast<Gate*>(raw);
                ++g->runs;
                waitForEvent(g->release, kInfinite);
                return 7;
            };
            upnp::cTHREAD thread;
            std::uint32_t id = 0;
            ASSERT_TRUE(thread.create(32, routine, &gate, &id));
            EXPECT_NE(id, 0u);
            EXPECT_EQ(thread.resume(), 0);
            EXPECT_FALSE(thread.create(32, routine, &gate, nullptr));
            gate.release.set();
            EXPECT_TRUE(thread.stop());
            EXPECT_EQ(thread.exitCode(), 7u);
            // One run shows that the refused create did not start the routine a second time.
            EXPECT_EQ(gate.runs.load(), 1);
            EXPECT_TRUE(thread.isStopped(0));
            EXPECT_EQ(thread.resume(), -1);
        }},
    {"LateThreadIsWaitedForNotKilled",
        [] {
            WaitEvent release(true);
            auto routine = [](void* raw) -> std::uint32_t {
                waitForEvent(*static_cast<WaitEvent*>(raw), kInfinite);
                return 5;
            };
            upnp::cTHREAD thread;
            ASSERT_TRUE(thread.create(32, routine, &release, nullptr));
            // Sets the event well after the zero wait of stop has run out, so the thread counts as
            // late.
            std::thread releaser([&release] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                release.set();
            });
            // Never resumed: stop resumes it, finds it late and joins it once it has ended.
            EXPECT_FALSE(thread.stop(0));
            releaser.join();
            // The exit code outlives the thread: it can be read after stop has let go of it.
            EXPECT_EQ(thread.exitCode(), 5u);
            EXPECT_FALSE(thread.held());
        }},
    {"WaitsTellTheStopApartFromTheirHandles",
        [] {
            WaitEvent stop(true), first(true), second(true);
            bool stopped = true;
            std::uint32_t error = 0;
            EXPECT_EQ(upnp::waitWithStop(&stop, &first, 0, &stopped, &error), kWaitTimeout);
            EXPECT_EQ(error, kWaitTimeout);
            first.set();
            EXPECT_EQ(upnp::waitWithStop(&stop, &first, 0, &stopped, &error), 0u);
            EXPECT_FALSE(stopped);
            EXPECT_EQ(upnp::waitWithStop(nullptr, nullptr, 0, &stopped, &error), kWaitFailed);
            first.reset();
            WaitEvent* both[] = {&first, &second};
            // Set while first is not: a wait for any gives its index 1, a wait for all still times
            // out.
            second.set();
            EXPECT_EQ(upnp::waitMultipleWithStop(&stop, both, false, 0, &stopped, &error), 1u);
            EXPECT_FALSE(stopped);
            EXPECT_EQ(
                upnp::waitMultipleWithStop(&stop, both, true, 0, &stopped, &error), kWaitTimeout);
            EXPECT_EQ(error, kWaitTimeout);
            first.set();
            EXPECT_EQ(upnp::waitMultipleWithStop(nullptr, both, true, 0, &stopped, &error), 0u);
            stop.set();
            // 0 is also the index of first, which is set too; only stopped tells that the stop
            // event ended the wait.
            EXPECT_EQ(upnp::waitMultipleWithStop(&stop, both, false, 0, &stopped, &error), 0u);
            EXPECT_TRUE(stopped);
            // With first unset the wait for all cannot be met, so it is the stop that ends it.
            first.reset();
            EXPECT_EQ(upnp::waitMultipleWithStop(&stop, both, true, 1000, &stopped, &error), 0u);
            EXPECT_TRUE(stopped);
            EXPECT_EQ(
                upnp::waitMultipleWithStop(&stop, {}, false, 0, &stopped, &error), kWaitFailed);
            EXPECT_EQ(error, 87u);
        }},
};

// gtest accepts only letters, digits and underscores in these names and wants them unique, so a
// new case needs a name that follows this.
INSTANTIATE_TEST_SUITE_P(Support, SupportClassCase, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<SupportCase>& info) { return std::string(info.param.name); });

}  // namespace
