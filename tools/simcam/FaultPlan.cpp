/*
 * Keeps the faults that control commands arm until the code that acts them out asks for them. The
 * take methods return a fault and clear it under one lock, so an armed fault is handed out once.
 * The acknowledged version and the split flag are settings instead, and reading them changes
 * nothing.
 */
#include "FaultPlan.h"

namespace simcam {

void FaultPlan::armInitFail()
{
    std::lock_guard lock(mutex_);
    initFail_ = true;
}

bool FaultPlan::takeInitFail()
{
    std::lock_guard lock(mutex_);
    const bool armed = initFail_;
    initFail_ = false;
    return armed;
}

void FaultPlan::setAckVersion(std::uint32_t version)
{
    std::lock_guard lock(mutex_);
    ackVersion_ = version;
}

std::optional<std::uint32_t> FaultPlan::ackVersion() const
{
    std::lock_guard lock(mutex_);
    return ackVersion_;
}

void FaultPlan::armOperation(const OperationFault& fault)
{
    std::lock_guard lock(mutex_);
    operations_.push_back(fault);
}

// Takes all faults of the operation in the order they were armed. With busy 0x1001, drop 0x1002
// and delay 0x1001 armed, asking for 0x1001 returns busy and delay and leaves drop.
std::vector<FaultPlan::OperationFault> FaultPlan::takeFor(std::uint16_t operation)
{
    std::lock_guard lock(mutex_);
    std::vector<OperationFault> taken;
    for (auto it = operations_.begin(); it != operations_.end();) {
        if (it->operation == operation) {
            taken.push_back(*it);
            it = operations_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// There is room for one kind, so arming again before it is taken replaces the first.
void FaultPlan::armMalformed(Malformed kind)
{
    std::lock_guard lock(mutex_);
    malformed_ = kind;
}

FaultPlan::Malformed FaultPlan::takeMalformed()
{
    std::lock_guard lock(mutex_);
    const Malformed kind = malformed_;
    malformed_ = Malformed::None;
    return kind;
}

void FaultPlan::setSplit(bool on)
{
    std::lock_guard lock(mutex_);
    split_ = on;
}

bool FaultPlan::split() const
{
    std::lock_guard lock(mutex_);
    return split_;
}

}  // namespace simcam
