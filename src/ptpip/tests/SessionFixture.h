/*
 * Starts a simulated camera on loopback, opens engine sessions to it and reads back the packets it
 * journalled. The constructor sets up the journal file and then the camera, so that open can ask
 * the camera for its port. transact runs the phases of one operation in protocol order: request,
 * data-out, data-in, response. Tests arm faults through the same fault plan the camera was given,
 * and check traffic by reading the journal file while the camera may still be writing to it.
 */
#pragma once

#include "FaultPlan.h"
#include "Journal.h"
#include "SimCamera.h"
#include "ptpip/CNorvaPtpIpForI.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// A simulated camera on an ephemeral loopback port, the engine, and the camera's journal.
class SessionFixture {
public:
    // Objects get handles from 1 in the order of their sizes, so {1024 * 1024, 100000} makes
    // object 2 the one of 100000 bytes. The process id and the counter keep journal names apart
    // between parallel test processes and between fixtures of one process.
    explicit SessionFixture(
        std::uint32_t dialect, std::vector<std::uint64_t> objectSizes = {1024 * 1024})
        : journalPath_(testing::TempDir() + "/simcam-" + std::to_string(getpid()) + "-"
            + std::to_string(++counter()) + ".journal")
    {
        // Process ids are reused, and lines left by an earlier run would be counted as this
        // camera's.
        std::remove(journalPath_.c_str());
        journal_.open(journalPath_);
        simcam::CameraSpec spec;
        spec.address = "127.0.0.1";
        // Port 0 lets the system choose a free port.
        spec.port = 0;
        spec.dialect = dialect;
        spec.model = "TestModel";
        spec.objectSizes = std::move(objectSizes);
        camera_ = std::make_unique<simcam::SimCamera>(spec, journal_, faults_);
        std::string error;
        // ASSERT can't be used in a constructor, so a failed start is recorded and the test body
        // still runs.
        EXPECT_TRUE(camera_->start(&error)) << error;
        dialect_ = dialect;
    }

    ~SessionFixture()
    {
        // Stopped before the journal file is removed.
        camera_->stop();
        std::remove(journalPath_.c_str());
    }

    // The fixture keeps no record of the handle; the test closes it.
    std::uint32_t open(void** handle, const char16_t* name = u"abc")
    {
        PtpIpGuid guid{};
        return engine_.PtpipOpenDevice(dialect_, u"127.0.0.1", camera_->port(), guid, name, handle);
    }

    // One whole transaction; data-in bytes go to dataIn.
    std::uint32_t transact(void* handle, std::uint16_t code, std::vector<std::uint32_t> parameters,
        PtpIpOperationResponse* response, std::vector<std::uint8_t>* dataIn = nullptr,
        const std::vector<std::uint8_t>* dataOut = nullptr, std::uint32_t* transactionId = nullptr)
    {
        PtpIpOperationRequest request{};
        request.operationCode = code;
        // The count is the full size even though at most five values are copied.
        request.parameterCount = static_cast<std::uint32_t>(parameters.size());
        for (std::size_t i = 0; i < parameters.size() && i < 5; ++i) {
            request.parameters[i] = parameters[i];
        }
        request.dataOutSize = dataOut != nullptr ? dataOut->size() : 0;
        std::uint32_t result = engine_.PtpipSendRequest(handle, &request);
        // The first failing phase ends the call, leaving response and dataIn untouched.
        // transactionId is already set when a later phase fails.
        if (result != 0) {
            return result;
        }
        if (transactionId != nullptr) {
            *transactionId = request.transactionId;
        }
        if (dataOut != nullptr && !dataOut->empty()) {
            std::uint64_t size = dataOut->size();
            result = engine_.PtpipWriteData(handle, dataOut->data(), &size);
            if (result != 0) {
                return result;
            }
        }
        std::uint64_t announced = 0;
        // Asked for each operation, since a size of 0 is how the engine reports that no data comes
        // in.
        result = engine_.PtpipIsReadData(handle, &announced);
        if (result != 0) {
            return result;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(announced));
        std::uint64_t got = 0;
        if (announced > 0) {
            // One call reads the whole phase; it ends early when the camera ends it.
            got = announced;
            result = engine_.PtpipReadData(handle, bytes.data(), &got);
            if (result != 0) {
                return result;
            }
        }
        if (dataIn != nullptr) {
            // Cut to what arrived: with 100000 announced and 5000 delivered, dataIn gets 5000
            // bytes.
            bytes.resize(static_cast<std::size_t>(got));
            *dataIn = std::move(bytes);
        }
        return engine_.PtpipReceiveResponse(handle, response);
    }

    // Journal lines of one connection and direction ("cmd in"), as their hex.
    std::vector<std::string> journalled(const std::string& connectionAndDirection)
    {
        // The file is read from the start on each call, so the result covers the whole session so
        // far.
        std::ifstream in(journalPath_);
        std::vector<std::string> lines;
        // The spaces on both sides keep the match to whole words; what follows the marker is the
        // packet's hex.
        const std::string marker = " " + connectionAndDirection + " ";
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find(marker);
            if (at != std::string::npos) {
                lines.push_back(line.substr(at + marker.size()));
            }
        }
        return lines;
    }

    // How often a packet has been journalled, looked at until it reaches wanted (the camera
    // journals what it reads on threads of its own) or a few seconds have passed.
    int journalledCount(
        const std::string& connectionAndDirection, const std::string& hex, int wanted)
    {
        int seen = 0;
        // 250 looks 20 ms apart make about 5 seconds. When fewer packets than wanted turn up, the
        // last count is returned and the caller's comparison fails.
        for (int attempt = 0; attempt < 250; ++attempt) {
            // Each look counts the whole journal again, so the earlier count must not be added.
            seen = 0;
            for (const std::string& line : journalled(connectionAndDirection)) {
                seen += line == hex ? 1 : 0;
            }
            if (seen >= wanted) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    }

    CNorvaPtpIpForI& engine() { return engine_; }
    simcam::FaultPlan& faults() { return faults_; }
    simcam::SimCamera& camera() { return *camera_; }
    std::uint32_t dialect() const { return dialect_; }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }

    std::string journalPath_;
    // The journal and the fault plan are declared before the camera that is built with them, so
    // they are destroyed after it.
    simcam::Journal journal_;
    simcam::FaultPlan faults_;
    std::unique_ptr<simcam::SimCamera> camera_;
    CNorvaPtpIpForI engine_;
    std::uint32_t dialect_ = 0;
};
