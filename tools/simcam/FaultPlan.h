#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace simcam {

// The faults of real cameras that simcam-ctl arms. Faults tied to an operation code are played
// once, on the next transaction of that operation; split and ack-version stay until the end.
class FaultPlan {
public:
    // OnePacket: the data-in phase in one packet; AnswerMidData: the response `code` after
    // `value` bytes of data-in; Overrun: `value` bytes beyond the announced size in the last
    // packet; DoubleResponse: the response again 200 ms later; NoResponse: no response until a
    // Cancel comes; UnaskedData: a data-in phase of `value` bytes for an operation that has
    // none; SlowData: a pause of `value` ms after each piece of data-in.
    enum class Kind {
        Busy,
        Drop,
        Delay,
        CancelMidData,
        UnknownSize,
        OnePacket,
        AnswerMidData,
        Overrun,
        DoubleResponse,
        NoResponse,
        UnaskedData,
        SlowData,
    };
    enum class Malformed { None, Zero, Short, Huge, BadType };

    struct OperationFault {
        Kind kind;
        std::uint16_t operation;
        std::uint64_t value;  // bytes (drop, cancel-mid-data) or milliseconds (delay)
        std::uint16_t code = 0;  // the response of answer-mid-data
    };

    void armInitFail();
    bool takeInitFail();
    void setAckVersion(std::uint32_t version);
    std::optional<std::uint32_t> ackVersion() const;
    void armOperation(const OperationFault& fault);
    // The faults armed for this operation, taken out of the plan.
    std::vector<OperationFault> takeFor(std::uint16_t operation);
    void armMalformed(Malformed kind);
    Malformed takeMalformed();
    void setSplit(bool on);
    bool split() const;

private:
    mutable std::mutex mutex_;
    bool initFail_ = false;
    std::optional<std::uint32_t> ackVersion_;
    std::vector<OperationFault> operations_;
    Malformed malformed_ = Malformed::None;
    bool split_ = false;
};

}  // namespace simcam
