#pragma once

#include "FaultPlan.h"
#include "Journal.h"
#include "SimCamera.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// simcam on an ephemeral loopback port, speaking PTP/IP 1.0, with the packets it journals.
class PtpTestCamera {
public:
    explicit PtpTestCamera(simcam::CameraSpec spec = {})
        : journalPath_(testing::TempDir() + "/upnp-ptp-" + std::to_string(getpid()) + "-"
            + std::to_string(++counter()) + ".journal")
    {
        std::remove(journalPath_.c_str());
        journal_.open(journalPath_);
        spec.address = "127.0.0.1";
        spec.port = 0;
        camera_ = std::make_unique<simcam::SimCamera>(spec, journal_, faults_);
        std::string error;
        EXPECT_TRUE(camera_->start(&error)) << error;
    }

    ~PtpTestCamera()
    {
        camera_->stop();
        std::remove(journalPath_.c_str());
    }

    std::uint16_t port() const { return camera_->port(); }
    simcam::FaultPlan& faults() { return faults_; }

    // The packets the camera read on its command connection, as bytes.
    std::vector<std::vector<std::uint8_t>> commandPackets()
    {
        std::ifstream in(journalPath_);
        std::vector<std::vector<std::uint8_t>> packets;
        const std::string marker = " cmd in ";
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find(marker);
            if (at == std::string::npos) {
                continue;
            }
            const std::string hex = line.substr(at + marker.size());
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 0; i + 1 < hex.size() && hex[i] != '.'; i += 2) {
                bytes.push_back(
                    static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            }
            packets.push_back(std::move(bytes));
        }
        return packets;
    }

    // Command-connection packets of one PTP/IP packet type.
    std::vector<std::vector<std::uint8_t>> commandPacketsOfType(std::uint32_t type)
    {
        std::vector<std::vector<std::uint8_t>> found;
        for (auto& packet : commandPackets()) {
            if (packet.size() >= 8 && le32(packet, 4) == type) {
                found.push_back(std::move(packet));
            }
        }
        return found;
    }

    // Operation requests of one code.
    std::vector<std::vector<std::uint8_t>> requestsOf(std::uint16_t code)
    {
        std::vector<std::vector<std::uint8_t>> found;
        for (auto& packet : commandPacketsOfType(kOperationRequest)) {
            if (packet.size() >= 14 && (packet[12] | packet[13] << 8) == code) {
                found.push_back(std::move(packet));
            }
        }
        return found;
    }

    // The camera journals on threads of its own: waits a few seconds for a packet type to show.
    std::size_t waitForPackets(std::uint32_t type, std::size_t wanted)
    {
        std::size_t seen = 0;
        for (int attempt = 0; attempt < 250; ++attempt) {
            seen = commandPacketsOfType(type).size();
            if (seen >= wanted) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    }

    static std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
    {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16
            | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }

    static constexpr std::uint32_t kOperationRequest = 6;
    static constexpr std::uint32_t kStartData = 9;
    static constexpr std::uint32_t kCancel = 11;

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }

    std::string journalPath_;
    simcam::Journal journal_;
    simcam::FaultPlan faults_;
    std::unique_ptr<simcam::SimCamera> camera_;
};

// A field of a packed record by value, as the assertions take their arguments by reference.
template <typename T> T value(T v)
{
    return v;
}

// Where the test build puts the transport libraries, each folder standing for a detector folder.
inline std::string ptpLibraryFolder(const std::string& name)
{
    return std::string(PTP_LIBRARY_ROOT) + "/" + name;
}
