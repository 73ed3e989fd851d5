#pragma once
// Reads a recording file as a player does, from its raw bytes: the header's
// frame count, then frame records to the end of the file. For the tests that
// check what an ending program or a busy window left on disk.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hxtest
{

struct RecordingWalk {
    bool opened = false;        // the file exists and holds a whole header with the magic
    uint32_t headerCount = 0;   // frame count as of the last header write
    uint32_t records = 0;       // whole records walked
    bool indexesInOrder = true; // record n has index n
    bool trailersMatch = true;  // every trailer repeats its header
    uint64_t wholeEnd = 0;      // end of the last whole record
    uint64_t size = 0;
};

inline RecordingWalk WalkRecording(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    RecordingWalk w;
    w.size = b.size();
    if (b.size() < 80 || u32(52) != 0x4F223E1Fu) return w;
    w.opened = true;
    w.headerCount = u32(0);
    size_t at = 80;
    w.wholeEnd = at;
    while (at + 40 <= b.size()) {
        const uint32_t length = u32(at + 8);
        if (u32(at + 12) != 0xADFBCE23u || length > 1024000 || at + 80 + size_t(length) > b.size()) break;
        if (u32(at) != w.records) w.indexesInOrder = false;
        for (size_t i = 0; i < 40; ++i)
            if (b[at + i] != b[at + 40 + length + i]) w.trailersMatch = false;
        ++w.records;
        at += 80 + length;
        w.wholeEnd = at;
    }
    return w;
}

} // namespace hxtest
