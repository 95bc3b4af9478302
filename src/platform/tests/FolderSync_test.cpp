// A program of its own: its fsync stands in front of the C library's for every caller in it.

#include "platform/FileSystem.h"
#include "platform/tests/TempRoot.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder synced, and what its file of the watched name held at that moment.
struct FolderSync {
    dev_t device;
    ino_t inode;
    std::string watched;
};

std::vector<FolderSync> folderSyncs;
std::string watchedName = "settings";

std::string ContentAt(int folder, const std::string& name)
{
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "(none)";
    }
    std::string text(64, '\0');
    const ssize_t got = read(fd, text.data(), text.size());
    close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

}  // namespace

// Notes each folder synced, then syncs it for real.
extern "C" int fsync(int fd)
{
    struct stat info { };
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        folderSyncs.push_back({info.st_dev, info.st_ino, ContentAt(fd, watchedName)});
    }
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {

struct SyncCase {
    const char* before;  // nullptr: no file yet
    const char* written;
};

class FolderSyncAfterRename : public testing::TestWithParam<SyncCase> { };

// The folder's entry reaches the disk once the new file has its name: the one sync of the folder
// sees the new content under the target's name.
TEST_P(FolderSyncAfterRename, SyncsTheFolderOnceTheNewFileHasItsName)
{
    const SyncCase& c = GetParam();
    TempRoot root;
    if (c.before != nullptr) {
        TempRoot::WriteText(root.Path() / watchedName, c.before);
    }
    struct stat folder { };
    ASSERT_EQ(stat(root.Path().c_str(), &folder), 0);
    folderSyncs.clear();

    ASSERT_TRUE(
        FolderHandle::Open(root.Wide()).WriteFileReplacing(Utf8ToWide(watchedName), c.written));

    ASSERT_EQ(folderSyncs.size(), 1u);
    EXPECT_EQ(folderSyncs[0].device, folder.st_dev);
    EXPECT_EQ(folderSyncs[0].inode, folder.st_ino);
    EXPECT_EQ(folderSyncs[0].watched, c.written);
}

INSTANTIATE_TEST_SUITE_P(FileSystem, FolderSyncAfterRename,
    testing::Values(SyncCase{nullptr, "first"}, SyncCase{"old", "new"}));

}  // namespace
