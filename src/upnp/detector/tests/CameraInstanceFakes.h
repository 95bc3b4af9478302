#pragma once

// The camera instance's settings and event slot, for the tests that open a simcam camera.
#include "upnp/detector/DetectorLinks.h"
#include "upnp/detector/UpnpGuid.h"
#include "upnp/detector/wsCCameraInstance.h"
#include "upnp/detector/wsCDeviceDetector.h"
#include "upnp/detector/wsCPairingCmdReader.h"
#include "upnp/ptp/CPTPCtrl4PtpIp.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace upnp::fakes {

// Searches with the defaults, pairs the one target id, pings every `ping` milliseconds.
struct CameraSettings : DetectorSettingsSource, CameraSettingsSource {
    bool searchType(std::wstring*) override { return false; }
    bool searchInterval(std::uint32_t*) override { return false; }
    std::vector<std::wstring> targetIds() override
    {
        return {L"{11111111-2222-3333-4444-555555555555}"};
    }
    bool protocolVersion(std::uint32_t* version) override
    {
        *version = 0x10000;
        return true;
    }
    bool pingInterval(std::uint32_t* milliseconds) override
    {
        *milliseconds = ping;
        return true;
    }
    std::atomic<std::uint32_t> ping{5000};
};

// The texts written to the pairing service's event slot.
struct RecordedEvents : PairingEventSink {
    void writeEvent(const std::string& text) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(text);
    }
    std::vector<std::string> all()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
    std::mutex mutex;
    std::vector<std::string> texts;
};

// The PTP control on the transport library, a detector without threads and the record of the
// camera that simcam plays at 10.77.0.2.
class CameraInstanceFixture : public ::testing::Test {
protected:
    static constexpr char kUdn[] = "00000000-0000-0000-0001-001A2B3C4D5E";
    static constexpr char kTarget[] = "{11111111-2222-3333-4444-555555555555}";

    CameraInstanceFixture()
        : ctrl_(&ctrlOk_, PTP_LIBRARY_FOLDER)
    {
        wsCDeviceDetector::Environment environment;
        environment.settings = &settings_;
        environment.events = &events_;
        environment.startThreads = false;
        detector_ = std::make_unique<wsCDeviceDetector>(nullptr, nullptr, environment);
        device_.udn = *parseUpnpGuid(kUdn);
        const std::u16string url = u"http://10.77.0.2:64321/description.xml";
        std::copy(url.begin(), url.end(), device_.tszDevDescURL);
    }

    wsCCameraInstance::Links links()
    {
        wsCCameraInstance::Links links;
        links.detectorSettings = &settings_;
        links.cameraSettings = &settings_;
        links.events = &events_;
        links.reader = &reader_;
        return links;
    }

    bool ctrlOk_ = false;
    CPTPCtrl4PtpIp ctrl_;
    CameraSettings settings_;
    RecordedEvents events_;
    std::unique_ptr<wsCDeviceDetector> detector_;
    std::atomic<std::uint8_t> quick_{0};
    wsCPairingCmdReader reader_{quick_};
    UpnpDevInfo device_;
};

}  // namespace upnp::fakes
