/*
 * Starts programs through sSubNT_runExecAsUser and checks whose identity and environment they get.
 * Copies of sleep play the "explorer.exe" processes of two users, each with its own mark in its
 * environment, and a copy of dd is the program started. It writes its own environment to a file,
 * whose content and owner then tell which explorer was chosen. That part needs root, as it
 * switches user ids; the cancel and argument checks do not.
 */
#include "platform/TextEncoding.h"
#include "platform/tests/TempRoot.h"
#include "upnp/sys/sSubNT.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Serves as the user id and also as the group id of the second explorer.
constexpr uid_t kNobody = 65534;

// A folder that every user may enter, removed with what is in it.
struct OpenFolder {
    fs::path path;
    OpenFolder()
    {
        // mkdtemp writes the final name over the X characters, so it needs a buffer that may be
        // changed.
        std::string pattern = (fs::temp_directory_path() / "oxw-runas-XXXXXX").string();
        path = mkdtemp(pattern.data());
        // mkdtemp makes the folder with mode 0700, which would keep the nobody user out.
        chmod(path.c_str(), 0755);
    }
    ~OpenFolder() { fs::remove_all(path); }
};

// The modes are set explicitly so that the umask cannot keep another user from entering the folder
// or running the copy. Only the direct parent of the copy is opened up.
fs::path copyProgram(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    chmod(to.parent_path().c_str(), 0755);
    fs::copy_file(from, to);
    chmod(to.c_str(), 0755);
    return to;
}

// A process named "explorer.exe" of the user, with a mark in its environment.
struct Explorer {
    pid_t pid = -1;
    Explorer(const fs::path& image, uid_t uid, const std::string& mark)
    {
        pid = fork();
        if (pid == 0) {
            // The group goes first: once setuid has given up root, setgid would no longer be
            // permitted.
            if (setgid(uid == 0 ? 0 : kNobody) != 0 || setuid(uid) != 0)
                _exit(1);
            const std::string variable = "OXW_EXPLORER_MARK=" + mark;
            // The copied program is sleep, so "60" is its running time in seconds, long enough to
            // outlast the walk over the processes.
            char* const argv[]
                = {const_cast<char*>("explorer.exe"), const_cast<char*>("60"), nullptr};
            // The mark is the whole environment, so anything else found later in the started
            // program's environment did not come from here.
            char* const envp[] = {const_cast<char*>(variable.c_str()), nullptr};
            execve(image.c_str(), argv, envp);
            // _exit ends the child without running the exit handlers it shares with the test
            // process.
            _exit(127);
        }
    }
    ~Explorer()
    {
        kill(pid, SIGKILL);
        // Reaps the killed child, which would otherwise stay in the process table as a zombie.
        waitpid(pid, nullptr, 0);
    }
};

// Waits until the started program has written its file.
std::string waitForOutput(const fs::path& file)
{
    // Gives up after 1000 rounds of 10 ms, about ten seconds, and then returns an empty text that
    // fails the caller's search.
    for (int i = 0; i < 1000; ++i) {
        std::error_code error;
        if (fs::exists(file, error) && fs::file_size(file, error) > 0) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

TEST(RunAsUserTest, ACancelledWalkEndsBeforeAnyProcessAndMissingProgramsFail)
{
    TempRoot root;
    // The event starts set and stays set after a wait has seen it, so isCancelled still reports it
    // after the run has ended.
    WaitEvent cancel(true, true);
    EXPECT_EQ(sSubNT_runExecAsUser(&cancel, L"/bin/true", nullptr, nullptr), kHrCancelled);
    EXPECT_EQ(isCancelled(&cancel), kHrCancelled);
    cancel.reset();
    EXPECT_EQ(isCancelled(&cancel), S_OK);
    EXPECT_EQ(isCancelled(nullptr), S_OK);
    EXPECT_EQ(sSubNT_runExecAsUser(&cancel, nullptr, nullptr, nullptr), E_INVALIDARG);
    // 2 is the Win32 code for a file that was not found.
    EXPECT_EQ(sSubNT_runExecAsUser(&cancel, L"/nonexistent/Oxa Utility.exe", nullptr, nullptr),
        HresultFromWin32(2));
}

TEST(RunAsUserTest, ANamedSecondUserSkipsTheFirstExplorer)
{
    if (geteuid() != 0 || getpwuid(kNobody) == nullptr)
        GTEST_SKIP() << "needs root and the nobody account";
    TempRoot root;
    OpenFolder folder;
    const fs::path image = copyProgram("/bin/sleep", folder.path / "shell" / "explorer.exe");
    // Both the folder and the program have a blank in their names, so the path must not be split
    // at blanks.
    const fs::path program = copyProgram("/bin/dd", folder.path / "Oxa Utility" / "my dd");
    const fs::path out = folder.path / "out";
    fs::create_directories(out);
    // The program runs as nobody and has to create its output file here.
    chmod(out.c_str(), 0777);

    Explorer first(image, 0, "first");
    Explorer second(image, kNobody, "second");
    const std::string name = getpwuid(kNobody)->pw_name;
    // Both are running once their images are the copied file.
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        // Until execve succeeds, the exe link of a forked child still names the test program.
        if (fs::read_symlink("/proc/" + std::to_string(second.pid) + "/exe", error) == image
            && fs::read_symlink("/proc/" + std::to_string(first.pid) + "/exe", error) == image)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const fs::path file = out / "environment";
    // dd reads /proc/self/environ, which is the environment dd itself was started with.
    const std::wstring arguments
        = Utf8ToWide("if=/proc/self/environ of=" + file.string() + " bs=1M status=none");
    WaitEvent cancel(true);
    ASSERT_EQ(sSubNT_runExecAsUser(&cancel, Utf8ToWide(program.string()).c_str(), arguments.c_str(),
                  Utf8ToWide(name).c_str()),
        S_OK);
    const std::string environment = waitForOutput(file);
    EXPECT_NE(environment.find("OXW_EXPLORER_MARK=second"), std::string::npos);
    // The explorer's environment holds no OXW_ROOT, so finding one would mean that variables came
    // from elsewhere.
    EXPECT_EQ(environment.find("OXW_ROOT="), std::string::npos);
    struct stat owner { };
    ASSERT_EQ(stat(file.c_str(), &owner), 0);
    EXPECT_EQ(owner.st_uid, kNobody);

    // Neither explorer belongs to that name, so the walk runs out of processes: 18 is the Win32
    // code for no more files.
    EXPECT_EQ(sSubNT_runExecAsUser(&cancel, Utf8ToWide(program.string()).c_str(), arguments.c_str(),
                  L"no-such-user"),
        HresultFromWin32(18));
}

}  // namespace
