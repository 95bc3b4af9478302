#pragma once

#include "upnp/ptp/CPTPCtrl.h"
#include "upnp/ptp/cPTPIPFORI.h"
#include "upnp/support/cAVLTREE_TREE.h"

#include <cstdint>
#include <string>

class mfMAPFILE_OBJ;

#pragma pack(push, 1)
// One transaction a device-server client relays; PtpInData and its data-out bytes follow.
struct EscapeCmd {
    std::uint32_t hClientFromWL;
    std::uint32_t EscapeCode;
    std::uint32_t InDatSize;
    std::uint32_t OutDatSize;
};

// Its reply; PtpOutData and its data-in bytes follow.
struct EscapeCmdReply {
    std::uint32_t dwWLError;
    std::uint32_t actualSize;
};
#pragma pack(pop)
static_assert(sizeof(EscapeCmd) == 16 && sizeof(EscapeCmdReply) == 8);

inline constexpr std::uint32_t kEscapeCodeTransaction = 0x100;

// The detector result code of a transport result.
std::uint32_t convPtpipStat(std::uint32_t transportResult);

// The camera connection over PTP/IP: the open devices and the binding to OxwPTPIP.dll.
class CPTPCtrl4PtpIp : public CPTPCtrl {
public:
    // ok is TRUE only when the library loaded and its FileVersion is 1.0.0.8 or later. The
    // library is looked for in folder (empty: the program's own); failure lines also go to
    // sharedLog when there is one.
    explicit CPTPCtrl4PtpIp(bool* ok, std::string folder = {}, mfMAPFILE_OBJ* sharedLog = nullptr);
    ~CPTPCtrl4PtpIp() override;

    void shiftState4PowerON(DevItf* itf) override;
    void shiftState4Shutdonw(DevItf* itf) override;
    bool isPowerON(DevItf* itf) override;
    bool cmd_common(DevItf* itf, std::uint16_t code, cPTPBUF* dataOut, cPTPBUF* dataIn,
        const std::uint32_t* parameters) override;

    // Opens the camera at the URL's host on the port given; the URL's own port is not used.
    std::uint32_t openDevice(std::uint32_t protocolVersion, const char16_t* url, std::uint16_t port,
        PtpIpGuid initiatorGuid, const char16_t* friendlyName, DevItf** itf);
    std::uint32_t createDevItf(std::uint32_t protocolVersion, const char16_t* host,
        std::uint16_t port, PtpIpGuid initiatorGuid, const char16_t* friendlyName, DevItf** itf);
    std::uint32_t closeDevice(DevItf* itf);
    std::uint32_t getLastReplyTick(DevItf* itf);
    std::uint32_t escape(DevItf* itf, EscapeCmd* cmd, EscapeCmdReply* reply);

    std::uint32_t lapiSendRequest(DevItf* itf, PtpInData* in, std::uint32_t dataOutSize);
    std::uint32_t lapiWriteData(
        DevItf* itf, const void* data, std::uint64_t size, std::uint64_t* actual);
    std::uint32_t lapiIsReadData(DevItf* itf, std::uint64_t* dataInSize);
    std::uint32_t lapiReadData(
        DevItf* itf, void* buffer, std::uint64_t size, std::uint64_t* actual);
    std::uint32_t lapiReceiveResponse(DevItf* itf, PtpOutData* out);
    std::uint32_t lapiReceiveEvent(DevItf* itf, PtpIpEventData* event);
    std::uint32_t lapiCancelTransaction(DevItf* itf, std::uint32_t transactionId);
    std::uint32_t lapiCancelReceiveEvent(DevItf* itf);
    std::uint32_t lapiChangePacketSize(DevItf* itf, std::uint32_t size, std::uint32_t* newSize);

    cPTPIPFORI& binding() { return ptpip_; }
    std::uint32_t openCount() const { return devices_.count(); }

private:
    static bool destroyDevItf(DevItf* itf, cPTPIPFORI& ptpip);
    std::uint32_t mapped(const char* method, DevItf* itf, std::uint32_t result, bool quietGone,
        bool cancelIsWarning);
    void failureLine(mfMAPFILE_OBJ* sharedLog, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    cAVLTREE_TREE devices_;
    cPTPIPFORI ptpip_;
};
