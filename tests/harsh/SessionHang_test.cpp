// The service's watch over a camera proxy whose camera SDK is slow or hangs in opening a session:
// the installed OxwProxy.exe on a simulated USB camera whose session call waits. Run in namespaces
// of its own (tests/run-isolated): the proxy listens on a fixed pool port.
#include "OxwServiceAPI.pb.h"
#include "common/settings/HeadlessMode.h"
#include "platform/ProcessTable.h"
#include "service/runtime/ProxyManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace api = oxwservice::common::protobuf;
using namespace std::chrono_literals;

fs::path installed;

// An OXW_ROOT with the installed programs and one USB camera whose session call waits as given.
class SlowSessionRoot {
public:
    explicit SlowSessionRoot(const std::string& sessionDelay)
    {
        path_ = fs::temp_directory_path() / "oxw-harsh-session";
        fs::remove_all(path_);
        const fs::path programs = path_ / "Program Files/Norva/Oxa Webcam Utility Pro";
        fs::create_directories(programs.parent_path());
        fs::create_directories(path_ / "ProgramData/Norva/Oxa Webcam Utility");
        fs::copy(installed, programs, fs::copy_options::recursive);
        std::ofstream(path_ / "scenario.json") << R"({"stale_handles": true, "cameras": [
          {"model": "Norva Oxa R8", "serial": "083021000123", "full": [640, 360], "low": [640, 360],
           "delays": {"CvxBeginSession": )"
                + sessionDelay + "}}]}";
        setenv("OXW_ROOT", path_.c_str(), 1);
        setenv("CAMVEX_SIM", (path_ / "scenario.json").c_str(), 1);
    }
    ~SlowSessionRoot() { fs::remove_all(path_); }

private:
    fs::path path_;
};

bool ProxyRuns(int pid)
{
    for (const ProcessEntry& process : ListProcesses().value_or(std::vector<ProcessEntry>{})) {
        if (process.pid == pid && Proxy::IsOwnProxyProcess(process)) {
            return true;
        }
    }
    return false;
}

api::APICommand OpenUsbSession()
{
    api::APICommand command;
    command.set_command_type(api::APICommand::CAMERA_OPEN_SESSION);
    command.add_cameras()->set_connection_type(api::APICamera::USB);
    return command;
}

TEST(SessionHang, AProxyHangingInASessionOpenIsEndedWhenTheWatchRunsOut)
{
    SlowSessionRoot root("\"hang\"");
    ProxyManager proxies;
    Proxy* proxy = proxies.CreateProxy(2, true);
    ASSERT_NE(proxy, nullptr);
    const int pid = proxy->pid();
    api::APIResponse reply;
    bool noReply = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(proxy->SendCommand(OpenUsbSession(), reply, true, &noReply));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(noReply);
    EXPECT_GE(waited, Proxy::kWatchLimit);
    // Not a moment past the watch's limit and its 100 ms rounds beyond what a loaded machine adds.
    EXPECT_LT(waited, Proxy::kWatchLimit + 3s);
    for (int i = 0; i < 300 && ProxyRuns(pid); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(ProxyRuns(pid));
}

TEST(SessionHang, ASlowSessionOpenWithinTheWatchIsAnswered)
{
    SlowSessionRoot root("2000");
    ProxyManager proxies;
    Proxy* proxy = proxies.CreateProxy(2, true);
    ASSERT_NE(proxy, nullptr);
    api::APIResponse reply;
    bool noReply = false;
    ASSERT_TRUE(proxy->SendCommand(OpenUsbSession(), reply, true, &noReply));
    EXPECT_FALSE(noReply);
    ASSERT_GE(reply.cameras_size(), 1);
    EXPECT_EQ(reply.cameras(0).serial_number(), "083021000123");
    EXPECT_TRUE(ProxyRuns(proxy->pid()));
    proxies.DestroyProxy(2, true);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: harsh-session-tests INSTALLED_FOLDER\n");
        return 2;
    }
    installed = argv[1];
    HeadlessMode::SetHeadless(false);
    return RUN_ALL_TESTS();
}
