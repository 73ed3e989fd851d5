/*
 * Constructs the kernel with its defaults and allocates its buffers with non-throwing new, so a
 * memory shortage shows as false instead of an exception.
 */
#include "player/PlayKernel.h"

#include <new>

PlayKernel::PlayKernel() = default;

PlayKernel::~PlayKernel() = default;

bool PlayKernel::AllocateBuffers()
{
    lpb_FrameBuffer.reset(new (std::nothrow) uint8_t[kPlayFrameBufferSize]);
    lpb_DoubledImage.reset(new (std::nothrow) uint8_t[kPlayImageBufferSize]);
    lpb_LastImage.reset(new (std::nothrow) uint8_t[kPlayImageBufferSize]);
    // When only some allocations succeed, those buffers stay allocated but false is returned.
    return lpb_FrameBuffer && lpb_DoubledImage && lpb_LastImage;
}
