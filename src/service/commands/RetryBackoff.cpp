#include "service/commands/RetryBackoff.h"

RetryBackoff::RetryBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : first_(first)
    , longest_(longest)
    , next_(first)
{ }

std::chrono::milliseconds RetryBackoff::Failed()
{
    const std::chrono::milliseconds wait = next_;
    ++failures_;
    // Doubled only while below the longest wait, so that it never overflows.
    next_ = next_ < longest_ / 2 ? next_ * 2 : longest_;
    return wait;
}

void RetryBackoff::Reset()
{
    next_ = first_;
    failures_ = 0;
}
