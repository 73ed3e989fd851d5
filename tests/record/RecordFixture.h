#pragma once
// A scratch record folder, a fixed clock and a reader of recording files that
// works on raw byte offsets, so the tests check the layout independently of
// the structs the writer uses.
#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "platform/Clock.h"
#include "support/FileSizeLimit.h"
#include "viewer/RecordFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& p, const Bytes& b, size_t count)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(count));
}

inline uint32_t U32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline uint16_t U16(const Bytes& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

struct ParsedRecord {
    size_t offset;
    uint32_t index, stamp, length;
    uint8_t resolution, quality, channel;
    uint16_t time[8];
    bool trailerMatches;
    Bytes data;
};

struct ParsedFile {
    uint32_t count = 0, startSeconds = 0, lastSeconds = 0, ip = 0, format = 0, magic = 0;
    std::vector<ParsedRecord> records;
    size_t wholeEnd = 0; // end of the last whole record
    size_t size = 0;
};

// Reads records as the player does, to the end of the file; a record that is
// not whole and valid ends the walk.
inline ParsedFile ParseRecording(const Bytes& b)
{
    ParsedFile f;
    f.size = b.size();
    if (b.size() < 80) return f;
    f.count = U32(b, 0);
    f.startSeconds = U32(b, 4);
    f.lastSeconds = U32(b, 8);
    f.ip = U32(b, 12);
    f.format = U32(b, 48);
    f.magic = U32(b, 52);
    size_t at = 80;
    f.wholeEnd = at;
    while (at + 40 <= b.size()) {
        ParsedRecord r{};
        r.offset = at;
        r.index = U32(b, at);
        r.stamp = U32(b, at + 4);
        r.length = U32(b, at + 8);
        if (U32(b, at + 12) != 0xADFBCE23u || r.length > 1024000 || at + 80 + size_t(r.length) > b.size())
            break;
        r.resolution = b[at + 16];
        r.quality = b[at + 17];
        r.channel = b[at + 18];
        for (int i = 0; i < 8; ++i)
            r.time[i] = U16(b, at + 24 + 2 * i);
        const size_t trailer = at + 40 + r.length;
        r.trailerMatches =
            std::equal(b.begin() + long(at), b.begin() + long(at + 40), b.begin() + long(trailer));
        r.data.assign(b.begin() + long(at + 40), b.begin() + long(trailer));
        f.records.push_back(r);
        at = trailer + 40;
        f.wholeEnd = at;
    }
    return f;
}

inline ParsedFile ParseRecording(const fs::path& p)
{
    return ParseRecording(ReadBytes(p));
}

// Frame bytes that tell frames apart.
inline Bytes FrameData(uint32_t n, uint32_t length)
{
    Bytes b(length);
    for (uint32_t i = 0; i < length; ++i)
        b[i] = uint8_t(n * 31 + i * 7);
    return b;
}

using hxtest::FileSizeLimit;

class RecordTest : public ::testing::Test
{
protected:
    fs::path root;
    hx::LocalTime fixedTime{2006, 3, 2, 21, 9, 15, 0, 250};

    void SetUp() override
    {
        char tmpl[] = "/tmp/hx-record-XXXXXX";
        root = mkdtemp(tmpl);
        g_lpAppKernelObject = new CAppKernelObject;
        g_lpAppKernelObject->b_ImageQuality = 2;
        g_strServerIP = "10.1.2.3";
        hx::Clock::SetLocalOverride(&fixedTime);
    }

    void TearDown() override
    {
        hx::Clock::Reset();
        delete g_lpAppKernelObject;
        g_lpAppKernelObject = nullptr;
        g_strServerIP.clear();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Writes `frames` frames numbered from `first`, stamped 40 ms apart from `stamp0`.
    static void WriteFrames(CRecordFileWriter& w, uint32_t first, uint32_t frames, uint32_t length = 100,
                            uint32_t stamp0 = 1'000'000)
    {
        for (uint32_t n = first; n < first + frames; ++n) {
            Bytes d = FrameData(n, length);
            hx::LocalTime t{2006, 3, 2, 21, 9, 15, uint16_t(n % 60), uint16_t(n % 1000)};
            ASSERT_EQ(0, w.WriteFrame(d.data(), length, 6, 3, 1, stamp0 + 40 * n, t));
        }
    }

    // A closed file of `frames` frames of `length` bytes.
    fs::path MakeRecording(const std::string& name, uint32_t frames, uint32_t length = 100)
    {
        fs::path p = root / name;
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        EXPECT_EQ(0, w.Open());
        WriteFrames(w, 0, frames, length);
        return p;
    }
};
