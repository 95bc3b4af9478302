#include "common/messaging/ChannelRegistry.h"

#include "platform/LoopbackPeer.h"

#include <algorithm>

ChannelRegistry::ChannelRegistry(ListenedPort listened)
    : listened_(std::move(listened))
{
    for (int32_t port = kLastPoolPort; port >= kFirstPoolPort; --port)
        pool_.push_back(port);
}

ChannelRegistry& ChannelRegistry::Instance()
{
    static ChannelRegistry registry(LoopbackPortListened);
    return registry;
}

int32_t ChannelRegistry::Register(const std::string& name)
{
    return Register(name, true);
}

int32_t ChannelRegistry::RegisterInOrder(const std::string& name)
{
    return Register(name, false);
}

int32_t ChannelRegistry::Register(const std::string& name, bool skipListened)
{
    std::lock_guard lock(mutex_);
    if (auto found = ports_.find(name); found != ports_.end())
        return found->second;
    auto free = pool_.rbegin();
    if (skipListened && listened_)
        free = std::find_if_not(pool_.rbegin(), pool_.rend(), listened_);
    if (free == pool_.rend())
        return -1;
    int32_t port = *free;
    pool_.erase(std::next(free).base());
    ports_.emplace(name, port);
    return port;
}

int32_t ChannelRegistry::Lookup(const std::string& name)
{
    std::lock_guard lock(mutex_);
    auto found = ports_.find(name);
    return found != ports_.end() ? found->second : -1;
}

void ChannelRegistry::Assign(const std::string& name, int32_t port)
{
    std::lock_guard lock(mutex_);
    ports_.insert_or_assign(name, port);
}

void ChannelRegistry::Release(const std::string& name)
{
    std::lock_guard lock(mutex_);
    auto found = ports_.find(name);
    if (found == ports_.end())
        return;
    int32_t port = found->second;
    ports_.erase(found);
    if (port < kFirstPoolPort || port > kLastPoolPort)
        return;
    bool held = std::any_of(
        ports_.begin(), ports_.end(), [port](const auto& entry) { return entry.second == port; });
    if (!held && std::find(pool_.begin(), pool_.end(), port) == pool_.end())
        pool_.push_front(port);
}
