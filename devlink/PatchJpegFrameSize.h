#pragma once
#include <cstdint>

// Writes height and width into the baseline start-of-frame marker (FF C0) of
// the frame in lpb_ShowImageBuffer, dw_JPEGImageBufferLength bytes long.
// 1 when patched, 0 when there is no marker in its first 100 bytes.
int PatchJpegFrameSize(uint16_t width, uint16_t height);
// The same on any buffer; never looks or writes past `length`.
int PatchJpegFrameSize(uint8_t* jpeg, uint32_t length, uint16_t width, uint16_t height);
