/*
 * Exercises a slot from both ends through the public calls, and from beneath by making, renaming
 * and inspecting entries in the slot's folder. Small helpers turn a write or a read into one
 * comparable value, while others plant files, folders and links under chosen names. Cases that
 * need another user run in a forked child that gives up root and reports by a number, because a
 * failed expectation in a child would not reach the parent's result. Those cases skip themselves
 * unless run as root. Names hold the process id, so a name shared with a child must be built
 * before the fork.
 */
#include "platform/mailslot/Mailslot.h"

#include "platform/Win32Error.h"
#include "platform/sync/ThreadIdentity.h"
#include "platform/tests/PrivateShm.h"

#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The process id keeps runs at the same time apart: in process 4711 the tail "order" gives
// \\.\mailslot\Global\OXW_TEST_4711\order. Called again in a forked child it would give another
// name.
std::string SlotName(const std::string& tail)
{
    return "\\\\.\\mailslot\\Global\\OXW_TEST_" + std::to_string(::getpid()) + "\\" + tail;
}

// Opens a new writer for every message, so a false result may come from the open or from the
// write; the last error tells which.
bool WriteText(const std::string& name, const std::string& text)
{
    const auto writer = MailslotWriter::Open(name);
    return writer && writer->Write(text.data(), text.size());
}

std::string ReadText(Mailslot& slot)
{
    std::vector<uint8_t> message;
    return slot.Read(message) ? std::string(message.begin(), message.end()) : "<none>";
}

TEST(Mailslot, SecondCreateFailsWithAlreadyExistsWhateverTheCase)
{
    const std::string name = SlotName("Twice");
    const auto slot = Mailslot::Create(name, 0, 0);
    ASSERT_TRUE(slot);
    EXPECT_FALSE(Mailslot::Create(SlotName("TWICE"), 0, 0));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorAlreadyExists);
    EXPECT_TRUE(WriteText(SlotName("twice"), "hello"));
    EXPECT_EQ(ReadText(*slot), "hello");
}

TEST(Mailslot, OpenOfAMissingSlotFails)
{
    EXPECT_FALSE(MailslotWriter::Open(SlotName("missing")));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);
}

TEST(Mailslot, MessagesArriveWholeInOrderWithTheirSender)
{
    const std::string name = SlotName("order");
    const auto slot = Mailslot::Create(name, 0, 0);
    MailslotInfo info;
    ASSERT_TRUE(slot->GetInfo(info));
    EXPECT_EQ(info.nextSize, kMailslotNoMessage);
    EXPECT_EQ(info.messageCount, 0u);
    EXPECT_EQ(info.readTimeout, 0u);
    std::vector<uint8_t> message;
    EXPECT_FALSE(slot->Read(message));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorSemTimeout);

    const auto writer = MailslotWriter::Open(name);
    // The empty string is a message too: it must be counted, keep its place and be read like the
    // others.
    for (const std::string text : {"first", "second one", ""}) {
        ASSERT_TRUE(writer->Write(text.data(), text.size()));
    }
    ASSERT_TRUE(slot->GetInfo(info));
    EXPECT_EQ(info.nextSize, 5u);
    EXPECT_EQ(info.messageCount, 3u);
    // Waiting messages are their writer's and their reader's alone (root reads them all).
    for (const auto& entry : std::filesystem::directory_iterator(MailslotFolder(name))) {
        // The folder also holds entries that are no messages, such as the owner record, so only
        // names that begin with "m-" are held to this mode.
        if (entry.path().filename().string().rfind("m-", 0) == 0) {
            EXPECT_EQ(entry.status().permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << entry.path();
        }
    }

    // Four bytes are one too few for "first". The failed read must leave the message in the slot,
    // which the next read shows by still getting it.
    char small[4];
    uint32_t read = 0;
    EXPECT_FALSE(slot->Read(small, sizeof small, read));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorInsufficientBuffer);
    MailslotSender sender;
    ASSERT_TRUE(slot->Read(message, &sender));
    EXPECT_EQ(std::string(message.begin(), message.end()), "first");
    EXPECT_EQ(sender.pid, ::getpid());
    EXPECT_EQ(sender.uid, ::geteuid());
    EXPECT_EQ(ReadText(*slot), "second one");
    ASSERT_TRUE(slot->GetInfo(info));
    // A next size of 0 means that an empty message waits; an empty slot reports kMailslotNoMessage
    // instead.
    EXPECT_EQ(info.nextSize, 0u);
    EXPECT_EQ(ReadText(*slot), "");
}

TEST(Mailslot, LimitAndLargeMessages)
{
    const auto limited = Mailslot::Create(SlotName("limited"), 8, 0);
    const auto writer = MailslotWriter::Open(SlotName("limited"));
    // Nine bytes are one above the slot's limit of 8; eight are exactly the limit and must pass.
    EXPECT_FALSE(writer->Write("123456789", 9));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorInvalidParameter);
    EXPECT_TRUE(writer->Write("12345678", 8));

    const auto large = Mailslot::Create(SlotName("large"), 0, 0);
    std::vector<uint8_t> big(kMailslotMaxMessage);
    for (std::size_t i = 0; i < big.size(); ++i) {
        // Since 7 is odd, the pattern repeats only after 256 bytes, so a block that was lost,
        // doubled or shifted by any other distance shows in the comparison.
        big[i] = static_cast<uint8_t>(i * 7);
    }
    const auto bigWriter = MailslotWriter::Open(SlotName("large"));
    EXPECT_TRUE(bigWriter->Write(big.data(), big.size()));
    // The buffer ends at the limit, so this call relies on the size being refused before any of
    // the data is read.
    EXPECT_FALSE(bigWriter->Write(big.data(), big.size() + 1));
    std::vector<uint8_t> got;
    ASSERT_TRUE(large->Read(got));
    EXPECT_EQ(got, big);
}

TEST(Mailslot, ConcurrentWritersNeverInterleave)
{
    // Waiting without end lets the reader start before any writer has written. It also means that
    // the reads below must not outnumber the writes.
    const auto slot = Mailslot::Create(SlotName("busy"), 0, kMailslotWaitForever);
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([w] {
            const auto writer = MailslotWriter::Open(SlotName("busy"));
            const std::string text(1000, static_cast<char>('a' + w));
            for (int i = 0; i < 25; ++i) {
                writer->Write(text.data(), text.size());
            }
        });
    }
    // Four writers with 25 messages each make exactly 100 reads.
    for (int i = 0; i < 100; ++i) {
        const std::string text = ReadText(*slot);
        ASSERT_EQ(text.size(), 1000u);
        // The order between the writers is not fixed, so the message is compared with its own
        // first letter repeated: any one letter will do, a mixture will not.
        EXPECT_EQ(text, std::string(1000, text[0]));
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
}

TEST(Mailslot, ClosedSlotRefusesWritesAndItsNameIsFree)
{
    const std::string name = SlotName("closed");
    auto slot = Mailslot::Create(name, 0, 0);
    // Opened while the slot lives, so that the write after the slot's end meets a folder that was
    // checked earlier and has gone since.
    const auto writer = MailslotWriter::Open(name);
    slot.reset();
    EXPECT_FALSE(writer->Write("x", 1));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);
    EXPECT_TRUE(Mailslot::Create(name, 0, 0));
}

TEST(Mailslot, SlotOfAnEndedCreatorIsGone)
{
    const std::string name = SlotName("crashed");
    // release() keeps the slot's destructor from running in the child, so the folder is left
    // behind as by a creator that crashed. The name must then count as free both to a writer and
    // to a new creator.
    ASSERT_EQ(
        InChild([&] { return Mailslot::Create(name, 0, 0).release() != nullptr ? 0 : 1; }), 0);
    EXPECT_FALSE(MailslotWriter::Open(name));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);
    const auto slot = Mailslot::Create(name, 0, 0);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(WriteText(name, "fresh"));
    EXPECT_EQ(ReadText(*slot), "fresh");
}

TEST(Mailslot, SecurityDecidesWhoMayWrite)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    // Named before the fork: the names hold this process's id.
    const std::string mineName = SlotName("mine");
    const std::string allName = SlotName("all");
    const auto mine = Mailslot::Create(mineName, 0, 0);
    const auto all = Mailslot::Create(allName, 0, 0, ObjectSecurity::Everyone);
    // The child's number tells which step failed: 10 the change of user, 1 the open that should be
    // denied, 2 the write that should pass.
    const int result = InChild([&] {
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            return 10;
        }
        if (MailslotWriter::Open(mineName) || Win32::GetLastError() != Win32::kErrorAccessDenied) {
            return 1;
        }
        return WriteText(allName, "from nobody") ? 0 : 2;
    });
    ASSERT_EQ(result, 0);
    MailslotSender sender;
    std::vector<uint8_t> message;
    ASSERT_TRUE(all->Read(message, &sender));
    EXPECT_EQ(sender.uid, 65534u);
    EXPECT_EQ(std::string(message.begin(), message.end()), "from nobody");
}

constexpr char kRoot[] = "/dev/shm/oxw-mailslot";
constexpr uid_t kNobody = 65534;

// A folder as another user would leave it: made by them, of the mode given.
bool MakeFolder(const std::string& path, uid_t owner, mode_t mode)
{
    // The mode is set last and by chmod, because the umask cuts the mode given to mkdir but not
    // the one given to chmod.
    return ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), owner, owner) == 0
        && ::chmod(path.c_str(), mode) == 0;
}

// The root folder of every slot, found made by someone else.
struct RootCase {
    // Also becomes the end of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* what;
    uid_t owner;
    mode_t mode;
    // True when Create must go on with the very folder it found, false when it must put a new one
    // in its place.
    bool kept;
};

// GoogleTest finds this by its name and prints the case with it, instead of the bytes of the
// struct.
void PrintTo(const RootCase& c, std::ostream* out)
{
    *out << c.what;
}

class SlotRootTest : public ::testing::TestWithParam<RootCase> { };

TEST_P(SlotRootTest, RootKeepsOnlyARootOfItsOwnWithMode1777)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    const RootCase& c = GetParam();
    const std::string name = SlotName("rooted");
    // Needs a /dev/shm without the root folder, since MakeFolder fails on one that exists. The
    // numbers 1 to 5 name the step that failed.
    const int result = InPrivateShm("mode=1777", [&] {
        struct stat before { };
        if (!MakeFolder(kRoot, c.owner, c.mode) || ::stat(kRoot, &before) != 0) {
            return 1;
        }
        const auto slot = Mailslot::Create(name, 0, 0);
        if (!slot) {
            return 2;
        }
        struct stat after { };
        // lstat looks at the entry itself, so a link to a fitting folder would not pass. The mask
        // 07777 drops the file type but keeps the sticky bit, which 01777 asks for.
        if (::lstat(kRoot, &after) != 0 || after.st_uid != 0 || (after.st_mode & 07777) != 01777) {
            return 3;
        }
        // The inode number tells the folder found from one made anew: root1777 must keep its
        // number, the other two cases must get a different one.
        if ((after.st_ino == before.st_ino) != c.kept) {
            return 4;
        }
        return WriteText(name, "kept out") && ReadText(*slot) == "kept out" ? 0 : 5;
    });
    EXPECT_EQ(result, 0);
}

// One case is right, one has only the wrong owner and one lacks only the sticky bit, without which
// any user could rename or remove another's slot folder.
INSTANTIATE_TEST_SUITE_P(Roots, SlotRootTest,
    ::testing::Values(RootCase{"root1777", 0, 01777, true},
        RootCase{"nobody1777", kNobody, 01777, false}, RootCase{"root0777", 0, 0777, false}),
    [](const ::testing::TestParamInfo<RootCase>& info) { return info.param.what; });

// A folder under a slot's name made before the slot: whose it is, its mode, and whose its copy
// of an owner record naming this (running) process is.
struct FolderCase {
    // Serves both as the end of the slot's name and as the end of the test's name.
    const char* what;
    uid_t owner;
    mode_t mode;
};

void PrintTo(const FolderCase& c, std::ostream* out)
{
    *out << c.what;
}

class SquattedSlotTest : public ::testing::TestWithParam<FolderCase> { };

TEST_P(SquattedSlotTest, FolderOfAnotherUserOrModeIsNoSlotAndIsMadeAnew)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    const FolderCase& c = GetParam();
    const std::string name = SlotName(c.what);
    // The root folder, made as a slot's creator makes it.
    ASSERT_TRUE(Mailslot::Create(SlotName("first"), 0, 0));
    const std::string folder = MailslotFolder(name);
    ASSERT_TRUE(MakeFolder(folder, c.owner, 0700));
    const std::string record = folder + "/.owner";
    FILE* out = std::fopen(record.c_str(), "w");
    ASSERT_NE(out, nullptr);
    const ProcessIdentity self = ProcessIdentity::Current();
    // The record names a live process by its id and start time, so the refusal below cannot come
    // from a creator that has ended.
    std::fprintf(out, "%d %" PRIu64 " 0\n", self.pid, self.startTime);
    std::fclose(out);
    ASSERT_EQ(::chown(record.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);

    // The error must be that of a missing slot, not of a denied one, and Create must then succeed
    // instead of reporting that the slot exists.
    EXPECT_FALSE(MailslotWriter::Open(name));
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);

    const auto slot = Mailslot::Create(name, 0, 0);
    ASSERT_TRUE(slot);
    struct stat info { };
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    // 0700 is the mode of a slot with default security. No case starts with both this mode and
    // root as owner, so the folder checked here cannot be the planted one unchanged.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(WriteText(name, "own"));
    EXPECT_EQ(ReadText(*slot), "own");
}

INSTANTIATE_TEST_SUITE_P(Folders, SquattedSlotTest,
    ::testing::Values(FolderCase{"nobody0700", kNobody, 0700},
        FolderCase{"nobody1777", kNobody, 01777}, FolderCase{"root0777", 0, 0777}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.what; });

TEST(Mailslot, ReaderAndWriterKeepTheFolderOfTheSlotTheyOpened)
{
    const std::string name = SlotName("moved");
    const auto slot = Mailslot::Create(name, 0, 0);
    const auto writer = MailslotWriter::Open(name);
    ASSERT_TRUE(slot && writer);
    // Another folder takes the slot's name, with a message of its own and a link to a file.
    const std::string folder = MailslotFolder(name);
    const std::string aside = folder + ".aside";
    ASSERT_EQ(::rename(folder.c_str(), aside.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The low number makes this the oldest name, so a reader that went by the folder's name would
    // return "planted" first.
    FILE* out = std::fopen((folder + "/m-00000000000000000001-1-0-0").c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("planted", out);
    std::fclose(out);

    ASSERT_TRUE(writer->Write("through", 7));
    EXPECT_EQ(ReadText(*slot), "through");
    EXPECT_EQ(ReadText(*slot), "<none>");

    // Put into the slot's real folder, now under the other name, so the reader does meet the link.
    // It must neither follow it nor return the contents of its target.
    ASSERT_EQ(::symlink("/etc/hostname", (aside + "/m-00000000000000000002-1-0-0").c_str()), 0);
    EXPECT_EQ(ReadText(*slot), "<none>");
    ::unlink((folder + "/m-00000000000000000001-1-0-0").c_str());
    ::rmdir(folder.c_str());
    // The slot's folder gets its name back before the slot ends; the planted folder had to be
    // emptied and removed first.
    ASSERT_EQ(::rename(aside.c_str(), folder.c_str()), 0);
}

// An entry that a writer of the slot puts in under a message's name but that is no message.
struct EntryCase {
    const char* what;
    // Handed to Create as it is, so 0 leaves only the general limit of 16 MiB.
    uint32_t limit;
    // Called twice for the same path in one test, so it must work again once the reader has taken
    // the first entry out.
    bool (*make)(const std::string& path);
};

void PrintTo(const EntryCase& c, std::ostream* out)
{
    *out << c.what;
}

bool MakeFile(const std::string& path, off_t size)
{
    // O_EXCL makes this fail when the path is still taken, so a leftover entry cannot pass for a
    // new one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // ftruncate sets the size without writing data, so even a file of 64 GiB takes up next to no
    // memory.
    const bool made = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return made;
}

class PlantedEntryTest : public ::testing::TestWithParam<EntryCase> { };

TEST_P(PlantedEntryTest, EntryIsTakenOutAndTheNextMessageRead)
{
    const EntryCase& c = GetParam();
    const std::string name = SlotName(c.what);
    const auto slot = Mailslot::Create(name, c.limit, 0, ObjectSecurity::Everyone);
    ASSERT_TRUE(slot);
    // Older than any message written now.
    const std::string planted = MailslotFolder(name) + "/m-00000000000000000001-1-0-0";
    struct stat info { };

    ASSERT_TRUE(c.make(planted));
    ASSERT_TRUE(WriteText(name, "real"));
    EXPECT_EQ(ReadText(*slot), "real");
    // The name must be gone whether the entry was removed or moved aside.
    EXPECT_NE(::lstat(planted.c_str(), &info), 0);

    // The second round has GetInfo meet the entry first: it must be taken out there, leaving a
    // count of 1 and a next size of 5 for "again".
    ASSERT_TRUE(c.make(planted));
    ASSERT_TRUE(WriteText(name, "again"));
    MailslotInfo slotInfo;
    ASSERT_TRUE(slot->GetInfo(slotInfo));
    EXPECT_EQ(slotInfo.nextSize, 5u);
    EXPECT_EQ(slotInfo.messageCount, 1u);
    char buffer[8];
    uint32_t read = 0;
    ASSERT_TRUE(slot->Read(buffer, sizeof buffer, read));
    EXPECT_EQ(std::string(buffer, read), "again");
    EXPECT_EQ(ReadText(*slot), "<none>");
    EXPECT_NE(::lstat(planted.c_str(), &info), 0);
    // A folder set aside with something in it stays the planter's to remove.
    for (const auto& entry : std::filesystem::directory_iterator(MailslotFolder(name))) {
        if (entry.is_directory()) {
            std::filesystem::remove_all(entry.path());
        }
    }
}

// The sparse size is also a trap for narrowing: 64 GiB is 2 to the 36th, whose low 32 bits are all
// zero, so a size cut to 32 bits would look like an empty message.
INSTANTIATE_TEST_SUITE_P(Entries, PlantedEntryTest,
    ::testing::Values(
        EntryCase{"above_limit", 8, [](const std::string& path) { return MakeFile(path, 9); }},
        EntryCase{"sparse_64GiB", 0,
            [](const std::string& path) { return MakeFile(path, off_t{64} << 30); }},
        EntryCase{
            "folder", 0, [](const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }},
        EntryCase{"folder_with_a_file", 0,
            [](const std::string& path) {
                // The file inside keeps the folder from being removed by a plain rmdir, which
                // leads to the case where it is moved aside.
                return ::mkdir(path.c_str(), 0755) == 0 && MakeFile(path + "/held", 1);
            }}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.what; });

// The file name of a message with the stamp given, older than any written now.
std::string Stamped(int stamp)
{
    char name[64];
    // The zeros in front make name order the same as number order; without them "100" would sort
    // before "20".
    std::snprintf(name, sizeof name, "m-%020d-1-0-0", stamp);
    return name;
}

// A message put into a slot's folder under its name: renamed in as a writer does, or made there
// at once.
bool PlantMessage(const std::string& folder, int stamp, bool renamed)
{
    // The message's text is its stamp, so what a read returns tells which entry was taken.
    const std::string file = folder + "/" + Stamped(stamp);
    const std::string made = renamed ? folder + "/.w-planted" : file;
    FILE* out = std::fopen(made.c_str(), "wx");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fputs(std::to_string(stamp).c_str(), out) >= 0;
    // The file is closed before the rename, so its buffered text is in place when the message's
    // name appears. With fclose first in the condition, it is closed even when the write failed.
    return std::fclose(out) == 0 && written
        && (!renamed || ::rename(made.c_str(), file.c_str()) == 0);
}

TEST(Mailslot, BacklogIsTakenInNameOrderWithWhatComesAfterItsListing)
{
    const std::string name = SlotName("backlog");
    const auto slot = Mailslot::Create(name, 0, 0);
    ASSERT_TRUE(slot);
    const std::string folder = MailslotFolder(name);
    for (const int stamp : {10, 30, 50}) {
        ASSERT_TRUE(PlantMessage(folder, stamp, true));
    }
    // The first read lists the folder and leaves 30 and 50 in the backlog; everything planted
    // below can join them only through announcements.
    EXPECT_EQ(ReadText(*slot), "10");

    // Later entries take their place among the listed ones by name, whether renamed in or made
    // at once, and one older than a message written before it is read ahead of that message.
    ASSERT_TRUE(PlantMessage(folder, 20, false));
    ASSERT_TRUE(PlantMessage(folder, 40, true));
    // Carries a present-day stamp, far above 60, so it is read last although 60 is planted after
    // it.
    ASSERT_TRUE(WriteText(name, "written"));
    ASSERT_TRUE(PlantMessage(folder, 60, true));
    MailslotInfo info;
    ASSERT_TRUE(slot->GetInfo(info));
    EXPECT_EQ(info.nextSize, 2u);
    // The six are 30 and 50 from the listing and 20, 40, 60 and "written" from the announcements.
    EXPECT_EQ(info.messageCount, 6u);
    for (const char* text : {"20", "30", "40", "50", "60", "written"}) {
        EXPECT_EQ(ReadText(*slot), text);
    }
    EXPECT_EQ(ReadText(*slot), "<none>");
}

TEST(Mailslot, MessageIsReadAfterMoreEntriesThanTheirAnnouncementsHold)
{
    long queued = 0;
    // The kernel's limit on announcements waiting in one inotify queue. When it cannot be read,
    // the value stays 0 and the test is skipped.
    if (FILE* limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%ld", &queued) != 1) {
            queued = 0;
        }
        std::fclose(limit);
    }
    // The upper bound keeps the number of files made below within reason.
    if (queued <= 0 || queued > 100000) {
        GTEST_SKIP() << "the announcements hold " << queued << " entries";
    }
    const std::string name = SlotName("flood");
    const auto slot = Mailslot::Create(name, 0, 0);
    ASSERT_TRUE(slot);
    // This read makes the first listing, so the later message can be missed if the reader trusts
    // its announcements alone.
    ASSERT_TRUE(WriteText(name, "listed"));
    EXPECT_EQ(ReadText(*slot), "listed");

    const std::string folder = MailslotFolder(name);
    // One file more than the queue holds: a limit of 16384 gives 16385 files. Each has its own
    // name, because inotify merges equal events that follow one another. With the queue full, the
    // message's own announcement is dropped and only a new listing can find it.
    for (long i = 0; i <= queued; ++i) {
        ASSERT_TRUE(MakeFile(folder + "/.w-flood-" + std::to_string(i), 0));
    }
    ASSERT_TRUE(WriteText(name, "after the flood"));
    EXPECT_EQ(ReadText(*slot), "after the flood");
}

// What another user puts under a writer's temporary name: a writer makes only files there.
struct TemporaryCase {
    const char* name;
    bool (*make)(const std::string& path);
    // True only for the plain file, which may be a message that its writer has not finished yet.
    bool stays;
};

TEST(Mailslot, ListingTakesOutWhatIsUnderAWritersTemporaryNameButNoFile)
{
    const TemporaryCase cases[] = {
        {".w-folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; },
            false},
        {".w-folder-with-a-file",
            [](const std::string& path) {
                return ::mkdir(path.c_str(), 0755) == 0 && MakeFile(path + "/held", 1);
            },
            false},
        {".w-link",
            [](const std::string& path) { return ::symlink("/etc/hostname", path.c_str()) == 0; },
            false},
        {".w-fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; },
            false},
        {".w-file", [](const std::string& path) { return MakeFile(path, 1); }, true},
    };
    const std::string name = SlotName("temporaries");
    const auto slot = Mailslot::Create(name, 0, 0, ObjectSecurity::Everyone);
    ASSERT_TRUE(slot);
    const std::string folder = MailslotFolder(name);
    // All are planted before the first read, because that read does the listing that takes them
    // out.
    for (const TemporaryCase& c : cases) {
        ASSERT_TRUE(c.make(folder + "/" + c.name)) << c.name;
    }
    ASSERT_TRUE(WriteText(name, "real"));
    EXPECT_EQ(ReadText(*slot), "real");
    for (const TemporaryCase& c : cases) {
        struct stat info { };
        // lstat does not follow the link, so .w-link is judged by itself and not by its target.
        EXPECT_EQ(::lstat((folder + "/" + c.name).c_str(), &info) == 0, c.stays) << c.name;
    }
    // A folder set aside with something in it stays the planter's to remove.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_directory()) {
            std::filesystem::remove_all(entry.path());
        }
    }
}

TEST(Mailslot, StopEndsAWaitingReadAndEveryReadAfterIt)
{
    const std::string name = SlotName("stopped");
    // A time-out far beyond the stop, so that the read ends by the stop or fails.
    const auto slot = Mailslot::Create(name, 0, 10000);
    uint32_t error = 0;
    std::thread reader([&] {
        std::vector<uint8_t> message;
        // The error is fetched on the thread that made the read, and the main thread looks at it
        // only after the join.
        error = slot->Read(message) ? Win32::kNoError : Win32::GetLastError();
    });
    // May run before the reader has begun to wait. The outcome must be the same, because a stop
    // also holds for reads that start after it.
    slot->Stop();
    reader.join();
    EXPECT_EQ(error, Win32::kErrorOperationAborted);

    // Nothing more is taken: neither an entry that is no message nor a message behind it.
    ASSERT_EQ(::mkdir((MailslotFolder(name) + "/m-00000000000000000001-1-0-0").c_str(), 0755), 0);
    // The write still succeeds: Stop ends the reading, while the slot itself lives on until it is
    // destroyed.
    ASSERT_TRUE(WriteText(name, "late"));
    EXPECT_EQ(ReadText(*slot), "<none>");
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorOperationAborted);
}

// A slot held by a process of its owner's user while a writer of another (or the same) user
// opens it: whether the writer's message is taken, else the error of the open.
struct WriterCase {
    const char* what;
    uid_t owner;
    ObjectSecurity security;
    uid_t writer;
    // kNoError stands for a message that was written; any other value is the error that Open must
    // leave.
    uint32_t error;
};

void PrintTo(const WriterCase& c, std::ostream* out)
{
    *out << c.what;
}

// An ordinary user other than kNobody, for a writer that is neither root nor the slot's owner.
constexpr uid_t kOther = 65533;

// A process of `owner` that holds a slot until this object ends.
class SlotHolder {
public:
    // Returns only after the child has reported whether its slot was made, so a writer opened
    // afterwards cannot come too early.
    SlotHolder(const std::string& name, uid_t owner, ObjectSecurity security)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            return;
        }
        pid_ = ::fork();
        // The child must close its copy of the release pipe's writing end; while it held one, its
        // own read would never see the end of the pipe.
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            // The user changes before Create, so the folder and its owner record belong to
            // `owner`.
            auto slot = ::setgid(owner) == 0 && ::setuid(owner) == 0
                ? Mailslot::Create(name, 0, 0, security)
                : nullptr;
            const char made = slot ? 1 : 0;
            char released = 0;
            if (::write(ready[1], &made, 1) == 1) {
                // Nothing is ever written to this pipe: the read returns when the parent closes
                // its end, or when the parent dies.
                [[maybe_unused]] const ssize_t got = ::read(release_[0], &released, 1);
            }
            // _exit runs no destructors, so the slot has to be ended by hand.
            slot.reset();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char made = 0;
        // If the child ends without reporting, the read returns 0, since the parent has closed its
        // own writing end, and the slot counts as not made.
        made_ = ::read(ready[0], &made, 1) == 1 && made == 1;
        ::close(ready[0]);
    }
    // The pipe is closed before the wait; the other way round, parent and child would wait for
    // each other.
    ~SlotHolder()
    {
        ::close(release_[1]);
        ::waitpid(pid_, nullptr, 0);
    }
    SlotHolder(const SlotHolder&) = delete;
    SlotHolder& operator=(const SlotHolder&) = delete;

    bool Made() const { return made_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool made_ = false;
};

class SlotWriterTest : public ::testing::TestWithParam<WriterCase> { };

TEST_P(SlotWriterTest, WriterTakesOnlyASlotOfRootOrOfItsOwnUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "other users need root";
    }
    const WriterCase& c = GetParam();
    const std::string name = SlotName(c.what);
    // The root folder, made as root makes it.
    ASSERT_TRUE(Mailslot::Create(SlotName("first"), 0, 0));
    // Must outlive the child below, because the slot exists only as long as its holder.
    const SlotHolder holder(name, c.owner, c.security);
    ASSERT_TRUE(holder.Made());
    // Open's error is returned as the child's result. The expected ones, 2 and 5, are small enough
    // for an exit status and differ from 100 and 101, which mark a failed change of user and a
    // failed write.
    const int result = InChild([&] {
        if (::setgid(c.writer) != 0 || ::setuid(c.writer) != 0) {
            return 100;
        }
        const auto writer = MailslotWriter::Open(name);
        if (!writer) {
            return static_cast<int>(Win32::GetLastError());
        }
        return writer->Write("to the owner", 12) ? 0 : 101;
    });
    EXPECT_EQ(result, static_cast<int>(c.error));
}

// Security is asked only of a slot that the writer may take at all: nobody at root's default slot
// is denied, but root at nobody's slot is told that there is none, even when it is open to
// everyone.
INSTANTIATE_TEST_SUITE_P(Writers, SlotWriterTest,
    ::testing::Values(WriterCase{"root_by_root", 0, ObjectSecurity::Default, 0, Win32::kNoError},
        WriterCase{
            "root_by_nobody", 0, ObjectSecurity::Default, kNobody, Win32::kErrorAccessDenied},
        WriterCase{
            "root_everyone_by_nobody", 0, ObjectSecurity::Everyone, kNobody, Win32::kNoError},
        WriterCase{"nobody_everyone_by_nobody", kNobody, ObjectSecurity::Everyone, kNobody,
            Win32::kNoError},
        WriterCase{"nobody_everyone_by_root", kNobody, ObjectSecurity::Everyone, 0,
            Win32::kErrorFileNotFound},
        WriterCase{"nobody_everyone_by_other", kNobody, ObjectSecurity::Everyone, kOther,
            Win32::kErrorFileNotFound},
        WriterCase{
            "nobody_by_root", kNobody, ObjectSecurity::Default, 0, Win32::kErrorFileNotFound}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.what; });

}  // namespace
