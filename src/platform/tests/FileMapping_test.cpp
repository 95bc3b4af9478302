#include "platform/FileMapping.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Unique per process and test, so that parallel test processes never share a section.
std::string UniqueName(const std::string& tag)
{
    return "Global\\OxwFileMappingTest." + std::to_string(::getpid()) + "." + tag;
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
    ASSERT_EQ(::stat(("/dev/shm" + FileMapping::ObjectName(name_)).c_str(), &info), 0);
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

// An object of the section's name that was there before the writer: who made it, its mode.
struct ExistingCase {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool kept;
};

void PrintTo(const ExistingCase& c, std::ostream* out)
{
    *out << c.what;
}

class ExistingObjectTest : public ::testing::TestWithParam<ExistingCase> {
protected:
    void TearDown() override { FileMapping::Remove(name_); }
    std::string name_ = UniqueName("existing");
};

TEST_P(ExistingObjectTest, CreateKeepsOnlyItsOwnObject)
{
    const ExistingCase& c = GetParam();
    if (c.owner != ::geteuid() && ::geteuid() != 0) {
        GTEST_SKIP() << "an object of another user needs root";
    }
    // Made first, of the right size, and held open for writing by whoever made it.
    const int first = ::shm_open(FileMapping::ObjectName(name_).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::ftruncate(first, 4096), 0);
    ASSERT_EQ(::fchown(first, c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::fchmod(first, c.mode), 0);

    FileMapping writer;
    ASSERT_TRUE(writer.Create(name_, 4096));
    writer.Data()[0] = 'w';
    uint8_t seen = 0;
    ASSERT_EQ(::pread(first, &seen, 1, 0), 1);
    ::close(first);
    EXPECT_EQ(seen == 'w', c.kept);

    struct stat info { };
    ASSERT_EQ(::stat(("/dev/shm" + FileMapping::ObjectName(name_)).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_size, 4096);
}

INSTANTIATE_TEST_SUITE_P(Owners, ExistingObjectTest,
    ::testing::Values(ExistingCase{"own0644", ::geteuid(), 0644, true},
        ExistingCase{"own0666", ::geteuid(), 0666, false},
        ExistingCase{"own0640", ::geteuid(), 0640, false},
        ExistingCase{"nobody0666", 65534, 0666, false},
        ExistingCase{"nobody0644", 65534, 0644, false}),
    [](const ::testing::TestParamInfo<ExistingCase>& info) { return info.param.what; });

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

}  // namespace
