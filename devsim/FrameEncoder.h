#pragma once
// Turns test pictures into the JPEG frames of the stream. Each frame starts
// with the send-stamp comment and then the start-of-frame segment, so the
// frame size lies well inside the first 100 bytes, where the client patches it.
#include "devsim/SimOptions.h"
#include "devsim/TestPattern.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim
{

// A frame's JPEG length travels in 16 bits.
inline constexpr size_t kMaxJpegLength = 65535;

class FrameEncoder
{
public:
    FrameEncoder();
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // Encodes at `quality` (1-100), lowering it until the frame fits in
    // kMaxJpegLength bytes. The stamp digits are zero until StampSendTime.
    // False when the codec fails.
    bool Encode(const BgrImage& image, int quality, std::vector<uint8_t>& jpeg);

private:
    void* m_handle = nullptr;
    std::vector<uint8_t> m_buffer;
};

// Offset of the start-of-frame marker in every frame Encode makes.
inline constexpr size_t kSofOffset = 2 + 4 + 7 + 20;

void StampSendTime(uint8_t* jpeg, uint64_t us);
// Writes another picture size into the start-of-frame segment (the stream
// header keeps the true one).
void WriteSofSize(std::vector<uint8_t>& jpeg, FrameSize size);
// Damages a frame so that no decoder accepts it: it keeps its tables and
// loses the second half of its picture data and its end marker.
void CorruptJpeg(std::vector<uint8_t>& jpeg);

} // namespace devsim
