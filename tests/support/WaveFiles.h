#pragma once
// Wave files built byte by byte for the tests: a RIFF header, chunks in the
// order given, with or without their pad bytes.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace hxtest
{

inline void PutLe(std::string& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(char((v >> (8 * i)) & 0xFF));
}

// One chunk: its name, its body, and a size field that may lie (default: the body's size).
inline std::string Chunk(const std::string& id, const std::string& body, bool pad = true,
                         int64_t sizeField = -1)
{
    std::string c = id;
    PutLe(c, sizeField < 0 ? uint32_t(body.size()) : uint32_t(sizeField), 4);
    c += body;
    if (pad && body.size() % 2 == 1) c.push_back('\0');
    return c;
}

inline std::string FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0)
{
    std::string b;
    const uint16_t align = uint16_t(channels * (bits / 8));
    PutLe(b, tag, 2);
    PutLe(b, channels, 2);
    PutLe(b, rate, 4);
    PutLe(b, rate * align, 4);
    PutLe(b, align, 2);
    PutLe(b, bits, 2);
    b.append(extra, '\0');
    return b;
}

inline std::string Riff(const std::string& chunks)
{
    std::string f = "RIFF";
    PutLe(f, uint32_t(4 + chunks.size()), 4);
    return f + "WAVE" + chunks;
}

// PCM samples that never equal the 8-bit silence value 0x80 nor a 16-bit zero.
inline std::string PcmRamp(size_t bytes)
{
    std::string d(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        d[i] = char(1 + (i * 7) % 120);
    return d;
}

inline std::string SimpleWave(const std::string& pcm, uint16_t channels = 1, uint32_t rate = 8000,
                              uint16_t bits = 16)
{
    return Riff(Chunk("fmt ", FormatBody(1, channels, rate, bits)) + Chunk("data", pcm));
}

inline bool WriteWave(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

} // namespace hxtest
