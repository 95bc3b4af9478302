/*
 * Builds a byte buffer on the support library's chain of blocks. The constructor and clearData
 * size the first block exactly, writers append, and readers copy or consume from an offset counted
 * from the oldest byte held. Failures and short reads are logged, and waitData sleeps on the
 * base's data event or the stop event.
 */
#include "upnp/support/cLISTBUF.h"

#include "upnp/log/dbgOut.h"
#include "upnp/support/WaitWithStop.h"

namespace upnp {

cLISTBUF::cLISTBUF(std::size_t initialSize)
{
    addFirstBlock(initialSize);
}

void cLISTBUF::addFirstBlock(std::size_t size)
{
    if (size == 0) {
        return;
    }
    // A block is at least the block size, so the first one is made while the block size is its
    // own.
    const std::size_t later = setBlockSize(size);
    // With 100 asked, the block size is 100 for this one call, so the larger of the two is 100;
    // left at 10240 it would make a block of 10240.
    if (!allocBuf(size)) {
        dbgOut("cLISTBUF |[FAILED] allocBuf(%zu)", size);
    }
    setBlockSize(later);
}

void cLISTBUF::clearData(std::size_t initialSize, std::size_t blockSize)
{
    freeBuf();
    addFirstBlock(initialSize);
    // Comes last, since addFirstBlock puts back the block size it found.
    setBlockSize(blockSize);
}

bool cLISTBUF::allocBuf(std::size_t size)
{
    return size > 0 && ::cLISTBUF::allocBuf(size);
}

bool cLISTBUF::writeData(const void* data, std::size_t size)
{
    if (size == 0) {
        return true;
    }
    if (::cLISTBUF::writeData(data, size) != 1) {
        dbgOut("writeData |[FAILED] %zu bytes not stored", size);
        return false;
    }
    return true;
}

bool cLISTBUF::readData(
    void* buffer, std::size_t size, std::size_t offset, std::size_t* count, bool consume)
{
    if (count != nullptr) {
        *count = 0;
    }
    if (size == 0 || blockCount() == 0) {
        return true;
    }
    cLOCKMutex guard;
    if (lock(guard, 1000) != 0) {
        dbgOut("readData |[FAILED] lock()");
        return false;
    }
    const std::size_t held = getTotalUseSize();
    if (held == 0) {
        dbgOut("readData |[WARNING] the buffer holds no data");
        return false;
    }
    if (offset >= held) {
        dbgOut("readData |[WARNING] offset %zu >= m_totalUseSize %zu", offset, held);
        return false;
    }
    // Still under the guard taken above, so the offset checked against held stays valid for the
    // copy.
    const std::size_t copied = readAt(offset, buffer, size, consume);
    if (count != nullptr) {
        *count = copied;
    }
    if (copied < size) {
        dbgOut("readData |[WARNING] %zu bytes asked, %zu read", size, copied);
    }
    return true;
}

std::uint32_t cLISTBUF::waitData(
    WaitEvent* stop, std::uint32_t timeoutMs, bool* stopped, std::uint32_t* lastError)
{
    return waitWithStop(stop, &dataPresent(), timeoutMs, stopped, lastError);
}

}  // namespace upnp
