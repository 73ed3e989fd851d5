#pragma once
#include "devlink/StreamFrameHeader.h"

#include <cstdint>
#include <functional>

// The compose thread's frame assembly, free of waits so that it can be fed by
// hand. Per frame: BeginFrame, then Process until FrameReady, feeding a slot
// with AppendSlot after every NeedSlot; then FinishFrame. A slot handed to
// AppendSlot must stay untouched until the slots it counts are given back.
class CStreamFrameComposer
{
public:
    enum class Step { NeedSlot, FrameReady };
    using HeaderHook = std::function<void(const StreamFrameHeader&)>;

    // `buffer` is the assembly buffer (at least one slot); frames with more
    // than `maxJpegLength` JPEG bytes are not taken as frames.
    CStreamFrameComposer(uint8_t* buffer, uint32_t capacity, uint32_t slotSize, uint32_t maxJpegLength);

    // Called once per frame, when its header is found.
    void SetHeaderHook(HeaderHook hook) { m_hook = std::move(hook); }

    // Starts a frame with the bytes the previous one left.
    void BeginFrame();
    // Appends one filled slot. Returns the number of slots that may be given
    // back at once: every slot taken before it. At most one slot stays taken.
    uint32_t AppendSlot(const uint8_t* slot);
    // Looks for the header and the frame's end in what was taken.
    Step Process();
    // After FrameReady: gives the frame up and returns the slots to give back.
    uint32_t FinishFrame();

    const StreamFrameHeader& Header() const { return m_Header; }
    const uint8_t* JpegData() const { return m_pBuffer + kStreamFrameHeaderSize; }
    uint32_t JpegLength() const { return m_Header.wJpegLength; }

    // Counters, for tests.
    int BufferOffset() const { return iBufferOffset; }
    int SocketBufferOffset() const { return iSocketBufferOffset; }
    int AvailableSize() const { return iAvailableSize; }
    uint32_t SlotsTaken() const { return m_dwSlotsTaken; }
    const uint8_t* Buffer() const { return m_pBuffer; }

private:
    bool HeaderAt(uint32_t pos) const;
    void Resynchronise();

    uint8_t* m_pBuffer;
    uint32_t m_dwCapacity;
    uint32_t m_dwSlotSize;
    uint32_t m_dwMaxJpegLength;
    HeaderHook m_hook;

    int iBufferOffset = 0;       // bytes in the assembly buffer
    int iSocketBufferOffset = 0; // where the next frame starts in m_pLastSlot
    int iAvailableSize = 0;      // bytes of m_pLastSlot from there on
    uint32_t m_dwSlotsTaken = 0;
    const uint8_t* m_pLastSlot = nullptr;
    uint32_t m_dwSlotTail = 0; // trailing assembly bytes that are the tail of m_pLastSlot
    uint32_t m_dwHeld = 0;     // bytes kept at the buffer's front for the next frame
    bool m_bNewData = false;
    bool m_bHeader = false;
    StreamFrameHeader m_Header{};
};
