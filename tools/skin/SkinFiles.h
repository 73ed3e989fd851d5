// The two file formats the generator writes: 24-bit Windows bitmaps and 8 kHz PCM waves.
#pragma once

#include <QImage>
#include <QString>

namespace hxskin
{

// Writes the image as an uncompressed 24-bit bottom-up bitmap; false on any I/O error.
bool WriteBmp24(const QImage& image, const QString& path);

// Reads back the header of a bitmap written above: width, height and bits per pixel.
bool ReadBmpHeader(const QString& path, int* width, int* height, int* bitsPerPixel);

// The alarm: two tones alternating every 125 ms for one second, 16-bit mono at 8 kHz.
bool WriteAlarmWave(const QString& path);

} // namespace hxskin
