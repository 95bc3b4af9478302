#include "platform/FileMapping.h"

#include "platform/tests/PrivateShm.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Unique per process and test, so that parallel test processes never share a section.
std::string UniqueName(const std::string& tag)
{
    return "Global\\OxwFileMappingTest." + std::to_string(::getpid()) + "." + tag;
}

std::string PathOf(const std::string& name)
{
    return "/dev/shm" + FileMapping::ObjectName(name);
}

// An object of the name as another process would make it first: of the size, owner and mode,
// and held open for writing by whoever made it. -1 when it cannot be made.
int MakeObject(const std::string& name, uint64_t size, uid_t owner, mode_t mode)
{
    const int fd = ::shm_open(FileMapping::ObjectName(name).c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        return -1;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0
        || ::fchown(fd, owner, static_cast<gid_t>(-1)) != 0 || ::fchmod(fd, mode) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class FileMappingTest : public ::testing::Test {
protected:
    void TearDown() override { FileMapping::Remove(name_); }
    std::string name_ = UniqueName(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

struct NameCase {
    const char* name;
    const char* object;
};

void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << '"' << c.name << '"';
}

class ObjectNameTest : public ::testing::TestWithParam<NameCase> { };

TEST_P(ObjectNameTest, MapsWindowsNameToPosixName)
{
    EXPECT_EQ(FileMapping::ObjectName(GetParam().name), GetParam().object);
}

INSTANTIATE_TEST_SUITE_P(Names, ObjectNameTest,
    ::testing::Values(NameCase{"Global\\OxwSharedMemoryRegion0013", "/OxwSharedMemoryRegion0013"},
        NameCase{"OxwSharedMemoryRegion00136", "/OxwSharedMemoryRegion00136"},
        NameCase{"Global\\", ""}, NameCase{"", ""}, NameCase{"Global\\a/b", ""},
        NameCase{"Global\\..", ""}, NameCase{"Global\\a\\b", ""}));

TEST_F(FileMappingTest, WriterCreatesWithMode0644AndReaderSeesItsBytes)
{
    FileMapping writer;
    ASSERT_TRUE(writer.Create(name_, 4096));
    std::memcpy(writer.Data(), "frame", 5);

    struct stat info { };
    ASSERT_EQ(::stat(PathOf(name_).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(info.st_size, 4096);

    FileMapping reader;
    ASSERT_TRUE(reader.OpenRead(name_, 4096));
    EXPECT_EQ(reader.Size(), 4096u);
    EXPECT_EQ(std::memcmp(reader.Data(), "frame", 5), 0);
}

TEST_F(FileMappingTest, CreateWithTheSameSizeKeepsTheObject)
{
    FileMapping first;
    ASSERT_TRUE(first.Create(name_, 100));
    first.Data()[99] = 7;

    FileMapping second;
    ASSERT_TRUE(second.Create(name_, 100));
    EXPECT_EQ(second.Data()[99], 7);
}

TEST_F(FileMappingTest, CreateWithAnotherSizeLeavesOldReadersIntact)
{
    FileMapping writer;
    ASSERT_TRUE(writer.Create(name_, 8192));
    writer.Data()[8191] = 42;
    FileMapping oldReader;
    ASSERT_TRUE(oldReader.OpenRead(name_, 8192));

    ASSERT_TRUE(writer.Create(name_, 100));
    EXPECT_EQ(writer.Size(), 100u);
    // The old reader still maps the old object in full; touching its last byte must not fault.
    EXPECT_EQ(oldReader.Data()[8191], 42);

    FileMapping newReader;
    ASSERT_TRUE(newReader.OpenRead(name_, 0));
    EXPECT_EQ(newReader.Size(), 100u);
    EXPECT_EQ(newReader.Data()[0], 0);
}

// An object of the section's name that was there before the writer or a reader: who made it,
// its mode; whether a writer keeps it and a reader maps it.
struct ExistingCase {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool kept;
    bool mapped;
};

void PrintTo(const ExistingCase& c, std::ostream* out)
{
    *out << c.what;
}

class ExistingObjectTest : public ::testing::TestWithParam<ExistingCase> {
protected:
    void SetUp() override
    {
        if (GetParam().owner != ::geteuid() && ::geteuid() != 0) {
            GTEST_SKIP() << "an object of another user needs root";
        }
        // Held open for writing by whoever made it.
        first_ = MakeObject(name_, 4096, GetParam().owner, GetParam().mode);
        ASSERT_GE(first_, 0);
    }
    void TearDown() override
    {
        if (first_ >= 0) {
            ::close(first_);
        }
        FileMapping::Remove(name_);
    }
    std::string name_ = UniqueName("existing");
    int first_ = -1;
};

TEST_P(ExistingObjectTest, CreateKeepsOnlyItsOwnObject)
{
    FileMapping writer;
    ASSERT_TRUE(writer.Create(name_, 4096));
    writer.Data()[0] = 'w';
    uint8_t seen = 0;
    ASSERT_EQ(::pread(first_, &seen, 1, 0), 1);
    EXPECT_EQ(seen == 'w', GetParam().kept);

    struct stat info { };
    ASSERT_EQ(::stat(PathOf(name_).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_size, 4096);
}

TEST_P(ExistingObjectTest, ReaderMapsOnlyAnObjectNoOneElseMayWrite)
{
    FileMapping reader;
    EXPECT_EQ(reader.OpenRead(name_, 4096), GetParam().mapped);
    EXPECT_EQ(reader.IsOpen(), GetParam().mapped);
    EXPECT_EQ(reader.LastError(), GetParam().mapped ? 0 : EACCES);
}

INSTANTIATE_TEST_SUITE_P(Owners, ExistingObjectTest,
    ::testing::Values(ExistingCase{"own0644", ::geteuid(), 0644, true, true},
        ExistingCase{"own0640", ::geteuid(), 0640, false, true},
        ExistingCase{"own0664", ::geteuid(), 0664, false, false},
        ExistingCase{"own0646", ::geteuid(), 0646, false, false},
        ExistingCase{"own0666", ::geteuid(), 0666, false, false},
        ExistingCase{"nobody0644", 65534, 0644, false, false},
        ExistingCase{"nobody0666", 65534, 0666, false, false}),
    [](const ::testing::TestParamInfo<ExistingCase>& info) { return info.param.what; });

// Processes of user nobody that make the name again the moment it is free, as fast as they can;
// ended when it goes.
class Squatters {
public:
    Squatters(const std::string& path, int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                Squat(path.c_str());
            }
            if (child > 0) {
                children_.push_back(child);
            }
        }
    }
    ~Squatters()
    {
        for (const pid_t child : children_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    Squatters(const Squatters&) = delete;
    Squatters& operator=(const Squatters&) = delete;

private:
    [[noreturn]] static void Squat(const char* path)
    {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(1);
        }
        for (;;) {
            const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    std::vector<pid_t> children_;
};

// The writer replaces its section time and again with one of another size while others race
// for the name.
TEST_F(FileMappingTest, CreateKeepsTheNameWhileOthersMakeItAgain)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's processes need root";
    }
    const std::string path = PathOf(name_);
    const Squatters squatters(path, 3);
    struct stat info { };
    while (::stat(path.c_str(), &info) != 0) {
        ::sched_yield();
    }

    FileMapping writer;
    for (uint64_t round = 0; round < 50; ++round) {
        ASSERT_TRUE(writer.Create(name_, 4096 * (1 + round % 2)))
            << "round " << round << ": " << writer.LastError();
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        EXPECT_EQ(static_cast<uint64_t>(info.st_size), writer.Size());
    }
}

// Another user's folder under the name, with a file in it that keeps it from being removed.
TEST_F(FileMappingTest, CreateTakesTheNameFromAFolder)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "an object of another user needs root";
    }
    const std::string path = PathOf(name_);
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const int kept = ::openat(folder, "kept", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(kept, 0);
    ::close(kept);

    FileMapping writer;
    const bool created = writer.Create(name_, 4096);
    struct stat info { };
    const bool found = ::lstat(path.c_str(), &info) == 0;
    // The folder is cleared away by where it went, whatever the writer did.
    char aside[512] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    ASSERT_GT(::readlink(link.c_str(), aside, sizeof aside - 1), 0);
    EXPECT_EQ(::unlinkat(folder, "kept", 0), 0);
    ::close(folder);
    EXPECT_EQ(::rmdir(aside), 0);

    ASSERT_TRUE(created) << writer.LastError();
    ASSERT_TRUE(found);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // It went aside whole, under another name.
    EXPECT_NE(std::string(aside), path);
}

TEST_F(FileMappingTest, ReaderRefusesAnObjectSmallerThanAsked)
{
    FileMapping writer;
    ASSERT_TRUE(writer.Create(name_, 64));
    FileMapping reader;
    EXPECT_FALSE(reader.OpenRead(name_, 65));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.LastError(), EINVAL);
}

TEST_F(FileMappingTest, ReaderOfAMissingSectionFailsWithTheSystemCode)
{
    FileMapping reader;
    EXPECT_FALSE(reader.OpenRead(name_, 0));
    EXPECT_EQ(reader.LastError(), ENOENT);
}

TEST_F(FileMappingTest, CreateRefusesEmptySizeAndBadName)
{
    FileMapping writer;
    EXPECT_FALSE(writer.Create(name_, 0));
    EXPECT_EQ(writer.LastError(), EINVAL);
    EXPECT_FALSE(writer.Create("Global\\a/b", 10));
    EXPECT_FALSE(writer.IsOpen());
}

TEST_F(FileMappingTest, CloseReleasesTheView)
{
    FileMapping writer;
    ASSERT_TRUE(writer.Create(name_, 10));
    writer.Close();
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.Size(), 0u);
    EXPECT_EQ(writer.Data(), nullptr);
}

}  // namespace

namespace {

TEST_F(FileMappingTest, ReadAtCopiesTheSectionAndFailsPastItsCutShortEnd)
{
    FileMapping writer;
    ASSERT_TRUE(writer.Create(name_, 3 * 4096));
    for (int i = 0; i < 3 * 4096; ++i) {
        writer.Data()[i] = static_cast<uint8_t>(i * 7);
    }
    FileMapping reader;
    ASSERT_TRUE(reader.OpenRead(name_, 0));
    std::vector<uint8_t> out(4096 + 3);
    ASSERT_TRUE(reader.ReadAt(out.data(), out.size(), 4095));
    EXPECT_EQ(0, std::memcmp(out.data(), writer.Data() + 4095, out.size()));
    EXPECT_FALSE(reader.ReadAt(out.data(), 2, 3 * 4096 - 1));

    // The owner shrinks the section: the bytes that are gone fail to read, the rest still read.
    const int fd = ::shm_open(FileMapping::ObjectName(name_).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);
    EXPECT_FALSE(reader.ReadAt(out.data(), out.size(), 4095));
    EXPECT_TRUE(reader.ReadAt(out.data(), 16, 0));
    reader.Close();
    EXPECT_FALSE(reader.ReadAt(out.data(), 16, 0));
}

// /dev/shm is every user's to fill. A section whose memory tmpfs cannot back must fail to be
// made: the first write into a page of it would end the writer with SIGBUS.
struct FullShmCase {
    const char* name;
    // What stands under the name before /dev/shm fills up.
    enum class Before { Nothing, SparseOwnObject, SmallerSection } before;
};

void PrintTo(const FullShmCase& c, std::ostream* out)
{
    *out << c.name;
}

class FullShmTest : public ::testing::TestWithParam<FullShmCase> { };

constexpr uint64_t kFullShmSection = 256 << 10;
constexpr char kFiller[] = "/dev/shm/filler";

// Whether /dev/shm holds any private object a create left behind.
bool HoldsPrivateObject()
{
    DIR* dir = ::opendir("/dev/shm");
    bool found = false;
    while (const dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
        found = found || std::strstr(entry->d_name, ".new-") != nullptr;
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    return found;
}

TEST_P(FullShmTest, CreateFailsWithoutRoomAndWorksOnceThereIsRoom)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const FullShmCase& c = GetParam();
    const std::string name = UniqueName(c.name);
    // In a /dev/shm of its own, 1 MiB in size, filled up. A signal that ends the child fails the
    // test as well.
    const int result = InPrivateShm("mode=1777,size=1m", [&] {
        FileMapping section;
        if (c.before == FullShmCase::Before::SparseOwnObject) {
            const int fd = MakeObject(name, kFullShmSection, ::geteuid(), 0644);
            if (fd < 0) {
                return 101;
            }
            ::close(fd);
        } else if (c.before == FullShmCase::Before::SmallerSection
            && !section.Create(name, kFullShmSection / 4)) {
            return 102;
        }
        if (!FillShm(kFiller)) {
            return 103;
        }
        if (section.Create(name, kFullShmSection)) {
            // The view the create says is usable is written whole, as a scene's ring would be.
            std::memset(section.Data(), 1, kFullShmSection);
            return 1;
        }
        if (section.LastError() != ENOSPC) {
            return 2;
        }
        if (HoldsPrivateObject()) {
            return 3;
        }
        ::unlink(kFiller);
        if (!section.Create(name, kFullShmSection)) {
            return 4;
        }
        std::memset(section.Data(), 1, kFullShmSection);
        FileMapping reader;
        uint8_t last = 0;
        return reader.OpenRead(name, kFullShmSection)
                && reader.ReadAt(&last, 1, kFullShmSection - 1) && last == 1
            ? 0
            : 5;
    });
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Sections, FullShmTest,
    ::testing::Values(FullShmCase{"Fresh", FullShmCase::Before::Nothing},
        FullShmCase{"ReusedSparse", FullShmCase::Before::SparseOwnObject},
        FullShmCase{"Resized", FullShmCase::Before::SmallerSection}),
    [](const ::testing::TestParamInfo<FullShmCase>& info) { return info.param.name; });

}  // namespace
