#pragma once
// The picture pipeline: the receive thread fills the socket ring, the compose
// thread cuts frames out of it and acts on their headers, the show thread
// hands each frame to the main dialog.
#include "devlink/StreamFrameHeader.h"

#include <cstdint>
#include <functional>

class CAppKernelObject;

// Thread functions, started by the start-up and every pipeline restart.
void Get_Image_Data_Thread();
void Compose_Image_Data_Thread();
void Show_Image_Data_Thread();

// Writes height and width into the baseline start-of-frame marker (FF C0) of
// the frame in lpb_ShowImageBuffer, dw_JPEGImageBufferLength bytes long.
// 1 when patched, 0 when there is no marker in its first 100 bytes.
int PatchJpegFrameSize(uint16_t width, uint16_t height);
// The same on any buffer; never looks or writes past `length`.
int PatchJpegFrameSize(uint8_t* jpeg, uint32_t length, uint16_t width, uint16_t height);

// Posts a mailbox code to the message thread: waits for the mailbox to be free,
// stores the code and signals it. False when the calling worker was stopped
// first or the mailbox does not exist.
bool PostMailboxCode(uint32_t code);

// What the compose thread keeps between headers.
struct StreamHeaderState {
    uint32_t dwFrameCounter = 0;     // frames completed since the thread started
    uint8_t bSoundStopCountdown = 3; // frames without alarm before the sound stop
    uint8_t bLastMappedQuality = 0;  // last quality byte that mapped to 1..3
};

// Acts on one frame header: intercom, picture size, text, alarm, remote
// trigger, sound, close time, pan-tilt-zoom, channel, quality and layout.
void ApplyStreamFrameHeader(CAppKernelObject& k, const StreamFrameHeader& header, StreamHeaderState& state);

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
    // back at once (0 unless a stream without any frame start overran the buffer).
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
