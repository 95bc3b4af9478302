/*
 * Exercises the file helpers against real files in a temporary root, and reads the results back
 * through the standard library so that the helpers are not checked by themselves. The first test
 * takes one log file through creation, appending and truncation, each step relying on the content
 * the previous one left. The second tells folders from files and checks that a symbolic link is
 * refused.
 */
#include "platform/TextEncoding.h"
#include "platform/tests/TempRoot.h"
#include "upnp/sys/sSubFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace {

std::string contentOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::wstring wide(const std::filesystem::path& path)
{
    return Utf8ToWide(path.string());
}

TEST(FileHelpersTest, DispositionsOpenAndCreateAsWindowsDoes)
{
    TempRoot root;
    const std::filesystem::path file = root.Path() / "log.txt";
    const std::wstring path = wide(file);
    // Nothing has made the file yet, so opening an existing one has to fail.
    EXPECT_EQ(sSub_createFile(path.c_str(), kGenericRead, 0, kOpenExisting), kNoFile);
    EXPECT_EQ(sSub_createFile(path.c_str(), kGenericRead, 0, 9), kNoFile);

    int created = sSub_createFile(path.c_str(), kGenericWrite, 0, kCreateNew);
    ASSERT_NE(created, kNoFile);
    // The result counts UTF-16 bytes: 2 for "a", 2 for the euro sign and 4 for the surrogate pair
    // of U+1D11E.
    EXPECT_EQ(sSub_writeWideText(created, L"a\u20ac\U0001D11E"), 8u);
    EXPECT_TRUE(sSub_closeFile(created));
    // The length is given because the text holds a NUL as its second byte, where a plain literal
    // would end.
    EXPECT_EQ(contentOf(file), std::string("a\0\xac\x20\x34\xd8\x1e\xdd", 8));
    // The file exists by now, so creating it as new fails.
    EXPECT_EQ(sSub_createFile(path.c_str(), kGenericWrite, 0, kCreateNew), kNoFile);

    int appended = sSub_openFileForAppend(path.c_str());
    ASSERT_NE(appended, kNoFile);
    EXPECT_TRUE(sSub_seekFileEnd(appended, 0));
    EXPECT_EQ(sSub_writeWideText(appended, L"b"), 2u);
    EXPECT_TRUE(sSub_closeFile(appended));
    // The 8 bytes from before and the 2 of "b".
    EXPECT_EQ(contentOf(file).size(), 10u);

    int truncated = sSub_createFile(path.c_str(), kGenericWrite, 0, kCreateAlways);
    EXPECT_TRUE(sSub_closeFile(truncated));
    EXPECT_EQ(contentOf(file), "");
    EXPECT_FALSE(sSub_closeFile(kNoFile));
    EXPECT_EQ(sSub_writeWideText(kNoFile, L"x"), 0u);
}

TEST(FileHelpersTest, FoldersAreToldApartAndLinksAreNeverFollowed)
{
    TempRoot root;
    const std::filesystem::path target = root.Path() / "elsewhere.txt";
    const std::filesystem::path link = root.Path() / "link.txt";
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement.
    std::ofstream(target) << "kept";
    std::filesystem::create_symlink(target, link);

    EXPECT_TRUE(sSub_isFolder(wide(root.Path()).c_str()));
    EXPECT_FALSE(sSub_isFolder(wide(target).c_str()));
    EXPECT_FALSE(sSub_isFolder(wide(root.Path() / "missing").c_str()));
    EXPECT_FALSE(sSub_isFolder(nullptr));
    EXPECT_EQ(sSub_openFileForAppend(wide(link).c_str()), kNoFile);
    // The target must be unchanged as well, since a refusal alone would not show that the link was
    // left unfollowed.
    EXPECT_EQ(contentOf(target), "kept");
}

}  // namespace
