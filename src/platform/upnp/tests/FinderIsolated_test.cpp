// The finder in a network namespace of its own, where only loopback is up: no interface takes
// multicast, so a search goes nowhere.
#include "platform/TextEncoding.h"
#include "platform/upnp/UpnpDeviceFinder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

class CompleteCallback final : public IUPnPDeviceFinderCallback {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IUPnPDeviceFinderCallback) {
            *object = static_cast<IUPnPDeviceFinderCallback*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT DeviceAdded(int32_t, IUPnPDevice*) override { return S_OK; }
    HRESULT DeviceRemoved(int32_t, const std::wstring&) override { return S_OK; }
    HRESULT SearchComplete(int32_t) override
    {
        complete = true;
        return S_OK;
    }
    bool complete = false;
};

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(FinderIsolated, ASearchThatCannotBeSentCompletesWithoutSpinning)
{
    UpnpDeviceFinder::Options options;
    options.answerWindowMs = 2000;
    UpnpDeviceFinder finder(options);
    CompleteCallback callback;
    int32_t find = 0;
    ASSERT_EQ(finder.CreateAsyncFind(
                  Utf8ToWide("urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1"), 0,
                  &callback, &find),
        S_OK);
    const double before = CpuSeconds();
    ASSERT_EQ(finder.StartAsyncFind(find), S_OK);
    for (int round = 0; round < 200 && !callback.complete; ++round) {
        Sync::MsgWaitForMultipleObjects({}, 50);
        Sync::MessageQueue::ForCurrentThread()->Dispatch();
    }
    EXPECT_TRUE(callback.complete);
    // A loop that polls a socket with an unread error uses the whole window; a waiting one next
    // to nothing.
    EXPECT_LT(CpuSeconds() - before, 0.5);
    finder.CancelAsyncFind(find);
}

}  // namespace
