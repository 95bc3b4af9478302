/*
 * Runs the debug line output, the shared-memory ring and the UTF-16 log file against real files,
 * mailslots and shared memory, then checks the raw bytes they leave. The ring tests share one
 * fixture whose object names stay the same within a process, so each test has to remove the
 * mapping before the next one starts. The header is read by byte offset, so these tests also pin
 * the layout that viewers depend on.
 */
#include "platform/TextEncoding.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/tests/TempRoot.h"
#include "upnp/log/dbgLog.h"
#include "upnp/log/dbgOut.h"
#include "upnp/log/mfMAPFILE_OBJ.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process id keeps test runs in parallel apart. Within one process the result is stable, so a
// second object or TearDown reaches the same ring by calling it again.
std::string uniqueName(const char* what)
{
    return std::string("Global\\oxw-test-") + what + "-" + std::to_string(::getpid());
}

// Reads the ring's header fields as a viewer would, by offset.
std::uint32_t field(const std::uint8_t* view, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, view + offset, sizeof value);
    return value;
}

// The target outlives a test, so the destructor clears it even when an ASSERT leaves the test
// early.
struct TargetReset {
    ~TargetReset() { dbgSetTarget(L""); }
};

TEST(DebugOutTest, EmptyTargetOpensNothingAndLinesRewriteAFileTarget)
{
    TempRoot root;
    TargetReset reset;
    std::filesystem::path file
        = std::filesystem::temp_directory_path() / ("oxw-dbgout-" + std::to_string(::getpid()));
    {
        std::ofstream(file) << "untouched";
    }
    dbgSetTarget(L"");
    dbgOut("%s", "a line");
    EXPECT_EQ(readAll(file), "untouched");

    dbgSetTarget(Utf8ToWide(file.string()));
    dbgOut("%d %s", 7, "x");
    // The line goes over the start of the old text: "7 x", a newline and a 0 make 5 bytes. The
    // explicit length keeps the 0 in the comparison.
    EXPECT_EQ(readAll(file).substr(0, 5), std::string("7 x\n\0", 5));
    std::filesystem::remove(file);
    // A file target has to exist already; writing a line does not create it.
    dbgOut("no file is made");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(DebugOutTest, LongLinesAreCutTo1022CharactersAndOneMailslotMessage)
{
    TargetReset reset;
    const std::string slotName = "oxw-test-dbg-" + std::to_string(::getpid());
    std::unique_ptr<Mailslot> slot = Mailslot::Create(ObjectName(slotName), 0, 1000);
    ASSERT_NE(slot, nullptr);
    dbgSetTarget(Utf8ToWide("\\\\.\\mailslot\\" + slotName));
    dbgOut("%s", std::string(1500, 'a').c_str());
    std::vector<std::uint8_t> message;
    ASSERT_TRUE(slot->Read(message));
    // 1022 characters, the newline and the closing 0 make exactly 1024 bytes.
    ASSERT_EQ(message.size(), 1024u);
    EXPECT_EQ(std::string(message.begin(), message.begin() + 1022), std::string(1022, 'a'));
    EXPECT_EQ(message[1022], '\n');
    EXPECT_EQ(message[1023], 0);
    EXPECT_EQ(dbgFormatLine("short"), L"short\n");
}

class RingLogTest : public ::testing::Test {
protected:
    mfMAPFILE_OBJ log{uniqueName("map"), uniqueName("mutex"), uniqueName("event")};

    // Close comes first, then the name is removed; otherwise the next test of this process would
    // open the old ring with its text.
    void TearDown() override
    {
        log.closeMapFile();
        FileMapping::Remove(uniqueName("map"));
    }

    // The text follows the 24 header bytes and is one byte longer than the capacity, for the 0 at
    // the write position.
    std::string ringText(const std::uint8_t* view, std::uint32_t capacity)
    {
        return std::string(reinterpret_cast<const char*>(view) + 24, capacity + 1);
    }
};

TEST_F(RingLogTest, OvertakingTheReaderDropsTheOldestByte)
{
    ASSERT_TRUE(log.createMapFile(10));
    ASSERT_TRUE(log.addLog("12345678", false));
    const std::uint8_t* view = log.startMapping();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(field(view, 0), 24u);
    EXPECT_EQ(field(view, 4), 10u);
    EXPECT_EQ(field(view, 8), 8u);
    // The ring has 11 bytes and the write position is 8. "abc" fills 8 to 10, the position wraps
    // to 0, and the 0 written there replaces '1'. The read position therefore moves to 1 and 10
    // bytes are held.
    ASSERT_TRUE(log.addLog("abc", false));
    EXPECT_EQ(field(view, 16), 0u);
    EXPECT_EQ(field(view, 12), 1u);
    EXPECT_EQ(field(view, 8), 10u);
    // The literal is split because "\0" directly followed by "23" would be read as one octal
    // escape. The length 11 is needed because the text begins with a 0.
    EXPECT_EQ(ringText(view, 10),
        std::string("\0"
                    "2345678abc",
            11));
}

TEST_F(RingLogTest, TextLongerThanTheCapacityKeepsRoomForCrLf)
{
    ASSERT_TRUE(log.createMapFile(10));
    // 16 characters and CR LF do not fit in 10 bytes, so the text is cut to its first 8 and the
    // line end is kept whole.
    ASSERT_TRUE(log.addLog("abcdefghijklmnop", true));
    const std::uint8_t* view = log.startMapping();
    EXPECT_EQ(field(view, 8), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view) + 24, 10), "abcdefgh\r\n");
    EXPECT_EQ(view[24 + 10], 0);
}

TEST_F(RingLogTest, ASecondCreatorKeepsTheHeaderAndText)
{
    ASSERT_TRUE(log.createMapFile(64));
    ASSERT_TRUE(log.addLog("first", true));
    mfMAPFILE_OBJ second(uniqueName("map"), uniqueName("mutex"), uniqueName("event"));
    ASSERT_TRUE(second.createMapFile(64));
    const std::uint8_t* view = second.startMapping();
    ASSERT_NE(view, nullptr);
    // "first" and CR LF are 7 bytes; a creator that cleared the ring would leave 0 here.
    EXPECT_EQ(field(view, 8), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view) + 24), "first\r\n");
    ASSERT_TRUE(second.addLog("x", false));
    // The byte added through the second object shows in the first one's view, since both map the
    // same memory.
    EXPECT_EQ(field(log.startMapping(), 8), 8u);
    second.closeMapFile();
}

TEST_F(RingLogTest, AHostileHeaderIsResetBeforeTheWrite)
{
    ASSERT_TRUE(log.createMapFile(16));
    std::uint8_t* view = log.startMapping();
    // Size and capacity are right here, but both positions lie far outside the 17 ring bytes.
    // After the reset "ok" starts at 0, so read is 0, write is 2 and held is 2.
    const std::uint32_t hostile[] = {24, 16, 3, 0x7FFFFFF0, 0xFFFFFF00, 0};
    std::memcpy(view, hostile, sizeof hostile);
    ASSERT_TRUE(log.addLog("ok", false));
    EXPECT_EQ(field(view, 12), 0u);
    EXPECT_EQ(field(view, 16), 2u);
    EXPECT_EQ(field(view, 8), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view) + 24), "ok");

    // Position 4000 would fit the capacity of 4096 claimed here, so the check has to compare the
    // capacity with the 16 the ring was created with.
    const std::uint32_t otherCapacity[] = {24, 4096, 0, 0, 4000, 0};
    std::memcpy(view, otherCapacity, sizeof otherCapacity);
    ASSERT_TRUE(log.addLog("z", false));
    EXPECT_EQ(field(view, 4), 16u);
    EXPECT_EQ(field(view, 16), 1u);
}

TEST_F(RingLogTest, TheRingIsWritableByItsCreatorOnly)
{
    ASSERT_TRUE(log.createMapFile(8));
    struct stat info { };
    // The mapping appears as a file under /dev/shm, so its mode shows who may write: 0644 lets the
    // owner write and others only read.
    ASSERT_EQ(::stat(("/dev/shm" + FileMapping::ObjectName(uniqueName("map"))).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_FALSE(log.createMapFile(0));
}

// Works for ASCII only: each character becomes its byte followed by a 0, which is UTF-16 in
// little-endian order.
std::string utf16(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

TEST(LogFileTest, WithoutTmp2kTheFileLiesInTheRootAndGetsBannerAndEnd)
{
    TempRoot root;
    ::chmod(root.Path().c_str(), 0755);
    DebugLogFile file;
    EXPECT_EQ(std::filesystem::path(WideToUtf8(file.path())), root.Path() / "DebugUtl.log");
    ASSERT_TRUE(file.writeBanner());
    ASSERT_TRUE(file.writeEnd());
    std::string bytes = readAll(root.Path() / "DebugUtl.log");
    EXPECT_EQ(bytes.substr(0, 2 * 32), utf16("//////// ---- Release Build DLL "));
    EXPECT_NE(bytes.find(utf16("  NowDate[")), std::string::npos);
    // The end mark is two CR LF pairs, 4 characters or 8 bytes. The banner's tail before it has 11
    // characters, or 22 bytes.
    EXPECT_EQ(bytes.substr(bytes.size() - 8 - 22), utf16(" ////////\r\n") + utf16("\r\n\r\n"));
}

TEST(LogFileTest, Tmp2kIsUsedOnlyWhenOthersCannotWriteIt)
{
    TempRoot root;
    const std::filesystem::path tmp = root.Path() / "_tmp2k";
    std::filesystem::create_directory(tmp);
    ::chmod(tmp.c_str(), 0755);
    DebugLogFile file(L"Other.log");
    EXPECT_EQ(std::filesystem::path(WideToUtf8(file.path())), tmp / "Other.log");
    ASSERT_TRUE(file.writeEnd());
    EXPECT_EQ(readAll(tmp / "Other.log"), utf16("\r\n\r\n"));

    ::chmod(tmp.c_str(), 0777);
    // The same object refuses once the directory is open to others, so the directory is checked at
    // the write too. The size stays at the 8 bytes of the first end mark.
    EXPECT_FALSE(file.writeEnd());
    EXPECT_EQ(readAll(tmp / "Other.log").size(), 8u);
}

TEST(LogFileTest, ALinkInPlaceOfTheFileIsNotFollowed)
{
    TempRoot root;
    const std::filesystem::path tmp = root.Path() / "_tmp2k";
    std::filesystem::create_directory(tmp);
    ::chmod(tmp.c_str(), 0755);
    const std::filesystem::path victim = root.Path() / "victim";
    {
        std::ofstream(victim) << "keep";
    }
    // The link has the log file's own name, so following it would write the banner into the other
    // file.
    std::filesystem::create_symlink(victim, tmp / "DebugUtl.log");
    DebugLogFile file;
    EXPECT_FALSE(file.writeBanner());
    EXPECT_EQ(readAll(victim), "keep");
}

}  // namespace
