// The service's camera proxies against the installed OxwProxy.exe on the simulated camera SDK. Run
// in namespaces of its own (tests/run-isolated): the proxies listen on the fixed pool ports.
#include "service/runtime/ProxyManager.h"

#include "OxwServiceAPI.pb.h"
#include "common/events/CameraEvent.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/MessagePort.h"
#include "common/settings/HeadlessMode.h"
#include "common/testsupport/FakeCommandManager.h"
#include "platform/Process.h"
#include "platform/ProcessTable.h"
#include "service/runtime/IProxyCamera.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace api = oxwservice::common::protobuf;
using namespace std::chrono_literals;

// The installed program folder, the camera scenario folder: set by main from the command line.
fs::path installed;
fs::path scenarios;

// An OXW_ROOT with the installed programs and a simulated USB camera.
class ProxyRoot {
public:
    explicit ProxyRoot(bool realProxy = true)
    {
        path_ = fs::temp_directory_path() / ("oxw-proxies-" + std::to_string(counter_++));
        fs::remove_all(path_);
        const fs::path programs = path_ / "Program Files/Norva/Oxa Webcam Utility Pro";
        fs::create_directories(programs.parent_path());
        fs::create_directories(path_ / "ProgramData/Norva/Oxa Webcam Utility");
        fs::copy(installed, programs, fs::copy_options::recursive);
        if (!realProxy) {
            // A program under the proxy's name that never answers.
            fs::copy_file(
                "/bin/sleep", programs / "OxwProxy.exe", fs::copy_options::overwrite_existing);
        }
        fs::copy_file(scenarios / "usb-camera.json", path_ / "scenario.json");
        setenv("OXW_ROOT", path_.c_str(), 1);
        setenv("CAMVEX_SIM", (path_ / "scenario.json").c_str(), 1);
    }
    ~ProxyRoot() { fs::remove_all(path_); }
    // How many lines of the proxies' logs hold the text.
    int ProxyLogLines(const std::string& text) const
    {
        int count = 0;
        for (const auto& entry :
            fs::directory_iterator(path_ / "ProgramData/Norva/Oxa Webcam Utility")) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                count += line.find("(proxy) " + text) != std::string::npos ? 1 : 0;
            }
        }
        return count;
    }
    fs::path Programs() const { return path_ / "Program Files/Norva/Oxa Webcam Utility Pro"; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// The proxy processes of the current root: other tests on the machine run proxies of their own.
std::vector<int> OwnProxies()
{
    std::vector<int> pids;
    for (const ProcessEntry& process : ListProcesses().value_or(std::vector<ProcessEntry>{})) {
        if (Proxy::IsOwnProxyProcess(process)) {
            pids.push_back(process.pid);
        }
    }
    return pids;
}

bool Running(int pid)
{
    for (const ProcessEntry& process : ListProcesses().value_or(std::vector<ProcessEntry>{})) {
        if (process.pid == pid) {
            return true;
        }
    }
    return false;
}

class FakeCamera final : public IProxyCamera {
public:
    std::string ModelName() override { return "Norva Oxa R8"; }
    std::string SerialNumber() override { return serial; }
    void WriteFrameMessage(const uint8_t*, int32_t length) override
    {
        lastLength = length;
        ++writes;
    }
    void TakeFrame(int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels) override
    {
        const std::lock_guard lock(mutex);
        taken.emplace_back(width, height, pixels[0]);
        // The camera keeps the block and hands another of its size back.
        pixels.reset(new uint8_t[size_t(width) * size_t(height) * 4]);
    }
    int32_t GetFps() override { return fps.load(); }
    void DetachProxy(Proxy*) override { ++detached; }
    size_t Taken()
    {
        const std::lock_guard lock(mutex);
        return taken.size();
    }

    std::string serial = "083021000123";
    int32_t lastLength = 0;
    std::atomic<int> writes{0};
    std::mutex mutex;
    // Width, height and first pixel byte of each frame taken whole.
    std::vector<std::tuple<int32_t, int32_t, uint8_t>> taken;
    std::atomic<int32_t> fps{30};
    int detached = 0;
};

std::vector<uint8_t> FrameMessage(
    int32_t width, int32_t height, int32_t bytesPerPixel, std::size_t pixelBytes)
{
    std::vector<uint8_t> message(12 + pixelBytes, 0x5a);
    const int32_t header[3] = {width, height, bytesPerPixel};
    std::memcpy(message.data(), header, sizeof header);
    return message;
}

TEST(ProxyManager, UsbSlotsShareOneProcessThatEndsWithTheLastOfThem)
{
    ProxyRoot root;
    ProxyManager proxies;
    Proxy* first = proxies.CreateProxy(2, proxies.IsOnlySharedProxy(2));
    ASSERT_NE(first, nullptr);
    const int pid = first->pid();
    EXPECT_EQ(OwnProxies(), std::vector<int>{pid});
    EXPECT_FALSE(proxies.IsOnlySharedProxy(3));
    Proxy* second = proxies.CreateProxy(3, proxies.IsOnlySharedProxy(3));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pid(), pid);
    EXPECT_FALSE(second->StartedProcess());

    proxies.ReleaseSharedProxy(2);
    EXPECT_TRUE(Running(pid));
    proxies.ReleaseSharedProxy(3);
    // Ended and reaped: no longer in the process table at all.
    EXPECT_FALSE(Running(pid));
    EXPECT_TRUE(OwnProxies().empty());
}

TEST(ProxyManager, FramesReachTheCameraOnlyWhileOneIsSetAndTheRateControlSpeaksOnChanges)
{
    ProxyRoot root;
    // Before the manager, whose proxies call into their cameras as they end.
    FakeCamera camera;
    ProxyManager proxies;
    Proxy* proxy = proxies.CreateProxy(1, true);
    ASSERT_NE(proxy, nullptr);
    const std::vector<uint8_t> whole = FrameMessage(4, 2, 4, 32);
    auto block = std::make_unique<uint8_t[]>(32);
    block[0] = 0x11;
    proxy->OnFrame(whole.data(), static_cast<int32_t>(whole.size()));
    proxy->OnWholeFrame(4, 2, block);
    EXPECT_EQ(camera.writes.load(), 0);
    EXPECT_EQ(camera.Taken(), 0u);
    // The camera checks the message itself; the proxy hands it over as it came.
    proxy->SetCamera(&camera);
    proxy->OnFrame(whole.data(), static_cast<int32_t>(whole.size()));
    EXPECT_EQ(camera.writes.load(), 1);
    EXPECT_EQ(camera.lastLength, 44);
    proxy->OnWholeFrame(4, 2, block);
    ASSERT_EQ(camera.Taken(), 1u);
    EXPECT_EQ(camera.taken[0], std::make_tuple(4, 2, uint8_t{0x11}));

    camera.fps = 4;
    proxy->UpdateFpsControl();
    proxy->UpdateFpsControl();
    camera.fps = 5;
    proxy->UpdateFpsControl();
    proxies.DestroyProxy(1, true);
    EXPECT_EQ(camera.detached, 1);
    // One control on the way down, one on the way up; the proxy has no such camera open.
    EXPECT_EQ(root.ProxyLogLines("FpsControl: unable to find camera"), 2);
}

TEST(ProxyManager, AProxyThatNeverAnswersIsEndedAloneAndItsSlotFreed)
{
    ProxyRoot real;
    ProxyManager proxies;
    Proxy* usb = proxies.CreateProxy(2, true);
    ASSERT_NE(usb, nullptr);
    const int usbPid = usb->pid();
    {
        ProxyRoot silent(false);
        EXPECT_EQ(proxies.CreateProxy(1, true), nullptr);
        EXPECT_EQ(proxies.Get(1), nullptr);
        // The silent program was started and is gone again.
        EXPECT_TRUE(OwnProxies().empty());
    }
    // The other proxy still runs.
    EXPECT_TRUE(Running(usbPid));
    EXPECT_NE(proxies.Get(2), nullptr);
}

// The shared USB process is alive but answers nobody (here: stopped). A camera that would join
// it learns no pid within the wait: that process is ended, not left to fail every later USB
// camera, and the next USB camera starts a process of its own.
TEST(ProxyManager, AJoinThatFindsTheSharedUsbProcessHungEndsIt)
{
    ProxyRoot root;
    ProxyManager proxies;
    Proxy* first = proxies.CreateProxy(2, true);
    ASSERT_NE(first, nullptr);
    const int pid = first->pid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    bool sharedEnded = false;
    EXPECT_EQ(proxies.CreateProxy(3, proxies.IsOnlySharedProxy(3), &sharedEnded), nullptr);
    EXPECT_TRUE(sharedEnded);
    EXPECT_EQ(proxies.Get(3), nullptr);
    for (int i = 0; i < 200 && Running(pid); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(Running(pid));

    proxies.FreeUsbSlots();
    EXPECT_EQ(proxies.Get(2), nullptr);
    Proxy* next = proxies.CreateProxy(2, proxies.IsOnlySharedProxy(2));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->StartedProcess());
    EXPECT_NE(next->pid(), pid);
}

// Another process listens on the port the next proxy is to take, before the proxy does: it
// answers every request as a proxy would, with its own pid, or takes the connections and never
// answers.
class PortHolder {
public:
    PortHolder(int32_t port, bool answers)
    {
        const std::string channel = "holder." + std::to_string(port);
        ChannelRegistry::Instance().Assign(channel, port);
        listener_.SetListenName(channel);
        listening_ = answers ? listener_.Listen(kRequestReplyMode, this, &PortHolder::Answer)
                             : (silent_ = tcp::Bind(port)) != kNoSocket && tcp::Listen(silent_);
    }
    ~PortHolder()
    {
        listener_.StopListening();
        tcp::Close(silent_);
    }
    bool Listening() const { return listening_; }
    int Requests() const { return requests_.load(); }

private:
    static void Answer(const uint8_t*, int32_t, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* user)
    {
        ++static_cast<PortHolder*>(user)->requests_;
        api::APIResponse response;
        response.set_response_code(api::APIResponse::SUCCESS);
        response.add_proxies()->set_host_pid(::getpid());
        const std::string bytes = response.SerializeAsString();
        reply->reset(new uint8_t[bytes.size()]);
        std::memcpy(reply->get(), bytes.data(), bytes.size());
        *replyLength = static_cast<int32_t>(bytes.size());
    }

    MessagePort listener_;
    SocketHandle silent_ = kNoSocket;
    bool listening_ = false;
    std::atomic<int> requests_{0};
};

class ProxyPortHolderTest : public testing::TestWithParam<bool> { };

// The proxy started on a port another process holds cannot listen and ends: the service trusts
// none of what the holder says, gives the port back and starts the proxy once more, in the same
// start, on a fresh port, where the proxy serves.
TEST_P(ProxyPortHolderTest, AHeldPortCostsTheStartOneTryAndIsNotHandedOutAgain)
{
    ProxyRoot root;
    ProxyManager proxies;
    const std::string channel = Proxy::CommandChannel(1);
    const int32_t held = ChannelRegistry::Instance().Register(channel);
    PortHolder holder(held, GetParam());
    ASSERT_TRUE(holder.Listening());

    Proxy* proxy = proxies.CreateProxy(1, true);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(root.ProxyLogLines("unable to listen on the proxy command channel"), 1);
    EXPECT_NE(ChannelRegistry::Instance().Lookup(channel), held);
    EXPECT_EQ(proxy->pid(), proxy->OwnProcess()->Id());
    EXPECT_EQ(OwnProxies(), std::vector<int>{proxy->pid()});
    EXPECT_EQ(holder.Requests(), 0) << "the holder heard the service";
    proxies.DestroyProxy(1, true);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, ProxyPortHolderTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "AnswersWithItsOwnPid" : "NeverAnswers";
    });

TEST(ProxyManager, KillAllEndsEveryProxyProcessButNotALookAlike)
{
    ProxyRoot root;
    // Beside the proxy, under its name in other letter case.
    const fs::path lookalike = root.Programs() / "oxwproxy.exe";
    fs::copy_file("/bin/sleep", lookalike, fs::copy_options::overwrite_existing);
    std::unique_ptr<Process> other = Process::Start(lookalike.wstring(), L"oxwproxy.exe 30");
    ASSERT_NE(other, nullptr);
    ProxyManager proxies;
    ASSERT_NE(proxies.CreateProxy(2, true), nullptr);
    const int pid = proxies.Get(2)->pid();
    proxies.KillAllProxyProcesses();
    EXPECT_EQ(proxies.Get(2), nullptr);
    for (int i = 0; i < 200 && Running(pid); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(Running(pid));
    EXPECT_FALSE(other->HasExited());
    other->Terminate();
}

TEST(ProxyManager, AKilledProcessTakesEachOfItsCamerasAlongOnceAndAnAskedEndNone)
{
    ProxyRoot root;
    FakeCommandManager manager;
    // Before the manager, whose proxies call into their cameras as they end.
    FakeCamera one;
    FakeCamera two;
    FakeCamera three;
    ProxyManager proxies;
    Proxy* first = proxies.CreateProxy(2, true);
    ASSERT_NE(first, nullptr);
    Proxy* second = proxies.CreateProxy(3, false);
    ASSERT_NE(second, nullptr);
    two.serial = "083021000124";
    first->SetCamera(&one);
    second->SetCamera(&two);

    ASSERT_EQ(kill(first->pid(), SIGKILL), 0);
    for (int i = 0; i < 500 && manager.EventCount() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // Two more rounds of the once-a-second control bring no repeat.
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(manager.EventCount(), 2u);
    std::vector<std::string> serials;
    for (size_t i = 0; i < 2; ++i) {
        const CameraEvent* event = manager.QueuedEvent<CameraEvent>(i);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->kind, CameraEvent::kDisconnection);
        EXPECT_EQ(event->model, "Norva Oxa R8");
        serials.push_back(event->serial);
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"083021000123", "083021000124"}));

    // The Wi-Fi slot's process, shut down by the service, loses no camera.
    Proxy* wireless = proxies.CreateProxy(1, true);
    ASSERT_NE(wireless, nullptr);
    wireless->SetCamera(&three);
    proxies.DestroyProxy(1, true);
    EXPECT_EQ(manager.EventCount(), 2u);
}

TEST(ProxyManager, InvalidIdsDoNothing)
{
    ProxyManager proxies;
    EXPECT_EQ(proxies.CreateProxy(8, true), nullptr);
    EXPECT_EQ(proxies.CreateProxy(-1, true), nullptr);
    EXPECT_FALSE(proxies.IsOnlySharedProxy(8));
    EXPECT_EQ(Proxy::CommandChannel(1), std::string(kProxyCommandChannel) + ".1");
    EXPECT_EQ(Proxy::CommandChannel(5), std::string(kProxyCommandChannel) + ".2");
    EXPECT_EQ(Proxy::CommandChannel(7), std::string(kProxyCommandChannel) + ".7");
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: service-proxy-tests INSTALLED_FOLDER SCENARIO_FOLDER\n");
        return 2;
    }
    installed = argv[1];
    scenarios = argv[2];
    HeadlessMode::SetHeadless(false);
    return RUN_ALL_TESTS();
}
