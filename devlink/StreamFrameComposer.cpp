#include "devlink/StreamFrameComposer.h"

#include <algorithm>
#include <cstring>

namespace
{

// The size needed to tell a frame start: header plus the JPEG start FF D8.
constexpr uint32_t kFrameStartSize = kStreamFrameHeaderSize + 2;

} // namespace

CStreamFrameComposer::CStreamFrameComposer(uint8_t* buffer, uint32_t capacity, uint32_t slotSize,
                                           uint32_t maxJpegLength)
    : m_pBuffer(buffer), m_dwCapacity(capacity), m_dwSlotSize(slotSize), m_dwMaxJpegLength(maxJpegLength)
{
}

bool CStreamFrameComposer::HeaderAt(uint32_t pos) const
{
    const uint32_t size = static_cast<uint32_t>(iBufferOffset);
    if (pos > size || size - pos < kFrameStartSize) return false;
    const uint8_t* p = m_pBuffer + pos;
    if (p[0] != kStreamFrameMarkByte || p[1] != kStreamFrameMarkByte || p[2] != kStreamFrameMarkByte ||
        p[3] != kStreamFrameMarkByte || p[32] != 0xFF || p[33] != 0xD8)
        return false;
    // A length that cannot be held is no frame of ours: skipped like garbage.
    const uint32_t length = static_cast<uint32_t>(p[4]) | static_cast<uint32_t>(p[5]) << 8;
    return length <= m_dwMaxJpegLength && kStreamFrameHeaderSize + length <= m_dwCapacity;
}

void CStreamFrameComposer::BeginFrame()
{
    iBufferOffset = 0;
    m_bHeader = false;
    m_bNewData = false;
    if (m_dwHeld > 0) {
        // Already at the buffer's front; no slot backs it.
        iBufferOffset = static_cast<int>(m_dwHeld);
        m_dwHeld = 0;
        m_dwSlotTail = 0;
        m_bNewData = true;
    } else if (iAvailableSize > 0) {
        // The rest of the last slot taken; that slot stays counted.
        std::memcpy(m_pBuffer, m_pLastSlot + iSocketBufferOffset, static_cast<size_t>(iAvailableSize));
        iBufferOffset = iAvailableSize;
        m_dwSlotTail = static_cast<uint32_t>(iAvailableSize);
        iAvailableSize = 0;
        m_bNewData = true;
    }
}

uint32_t CStreamFrameComposer::AppendSlot(const uint8_t* slot)
{
    // The slots taken before this one are copied already and nothing reads
    // them again: given back now, a long run of junk cannot hold the whole
    // ring and starve the receive thread. Only the newest slot stays counted,
    // as the next frame may begin in it.
    const uint32_t release = m_dwSlotsTaken;
    m_dwSlotsTaken = 0;
    if (static_cast<uint64_t>(iBufferOffset) + m_dwSlotSize > m_dwCapacity) {
        // Only a stream without any frame start gets here: drop what it sent.
        iBufferOffset = 0;
        m_bHeader = false;
    }
    std::memcpy(m_pBuffer + iBufferOffset, slot, m_dwSlotSize);
    iBufferOffset += static_cast<int>(m_dwSlotSize);
    m_pLastSlot = slot;
    m_dwSlotTail = m_dwSlotSize;
    ++m_dwSlotsTaken;
    m_bNewData = true;
    return release;
}

void CStreamFrameComposer::Resynchronise()
{
    const uint32_t size = static_cast<uint32_t>(iBufferOffset);
    if (size < kFrameStartSize) return;
    const uint32_t tailStart = size - kFrameStartSize;
    int64_t candidate = -1;
    // A whole frame start before the last 34 bytes...
    for (const uint8_t* p = m_pBuffer; p < m_pBuffer + tailStart;) {
        p = static_cast<const uint8_t*>(std::memchr(p, kStreamFrameMarkByte, m_pBuffer + tailStart - p));
        if (!p) break;
        if (HeaderAt(static_cast<uint32_t>(p - m_pBuffer))) {
            candidate = p - m_pBuffer;
            break;
        }
        ++p;
    }
    // ...else a mark byte among them, kept until more data decides.
    if (candidate < 0) {
        const void* p = std::memchr(m_pBuffer + tailStart, kStreamFrameMarkByte, kFrameStartSize);
        if (p) candidate = static_cast<const uint8_t*>(p) - m_pBuffer;
    }
    if (candidate <= 0) return;
    const uint32_t drop = static_cast<uint32_t>(candidate);
    std::memmove(m_pBuffer, m_pBuffer + drop, size - drop);
    iBufferOffset = static_cast<int>(size - drop);
    m_dwSlotTail = std::min(m_dwSlotTail, size - drop);
}

CStreamFrameComposer::Step CStreamFrameComposer::Process()
{
    if (!m_bNewData) return Step::NeedSlot;
    m_bNewData = false;
    if (!m_bHeader) {
        if (!HeaderAt(0)) {
            // A frame start moved to the front is taken at once: waiting for
            // another slot first would hold back a frame that is already here.
            Resynchronise();
            if (!HeaderAt(0)) return Step::NeedSlot;
        }
        std::memcpy(&m_Header, m_pBuffer, sizeof m_Header);
        m_bHeader = true;
        if (m_hook) m_hook(m_Header);
    }
    const uint32_t frameSize = kStreamFrameHeaderSize + m_Header.wJpegLength;
    return static_cast<uint32_t>(iBufferOffset) >= frameSize ? Step::FrameReady : Step::NeedSlot;
}

uint32_t CStreamFrameComposer::FinishFrame()
{
    const uint32_t frameSize = kStreamFrameHeaderSize + m_Header.wJpegLength;
    const uint32_t rest = static_cast<uint32_t>(iBufferOffset) - frameSize;
    uint32_t release;
    if (rest == 0) {
        release = m_dwSlotsTaken;
        m_dwSlotsTaken = 0;
        iAvailableSize = 0;
    } else if (rest <= m_dwSlotTail) {
        // The next frame begins in the last slot taken, which stays counted.
        iAvailableSize = static_cast<int>(rest);
        iSocketBufferOffset = static_cast<int>(m_dwSlotSize - rest);
        release = m_dwSlotsTaken - 1;
        m_dwSlotsTaken = 1;
    } else {
        // After a resynchronisation the rest reaches back before the last
        // slot: keep it here rather than read outside that slot.
        std::memmove(m_pBuffer, m_pBuffer + frameSize, rest);
        m_dwHeld = rest;
        iAvailableSize = 0;
        release = m_dwSlotsTaken;
        m_dwSlotsTaken = 0;
    }
    m_bHeader = false;
    return release;
}
