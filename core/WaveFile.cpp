#include "core/WaveFile.h"

#include "core/AppKernelObject.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>

namespace
{

uint32_t U32(const std::string& b, uint64_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

bool SameId(const std::string& b, uint64_t at, const char* id)
{
    for (int i = 0; i < 4; ++i) {
        char c = b[at + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != id[i]) return false;
    }
    return true;
}

// A chunk header can start at `at`: it fits and its name is printable text.
bool ChunkFits(const std::string& b, uint64_t at)
{
    if (at + 8 > b.size()) return false;
    for (int i = 0; i < 4; ++i)
        if (uint8_t(b[at + i]) < 0x20 || uint8_t(b[at + i]) > 0x7E) return false;
    return true;
}

// How much the bytes at `at` look like a chunk header: 0 not at all, 1 a
// printable name, 2 that and a body that ends within the file.
int HeaderLikeness(const std::string& b, uint64_t at)
{
    if (!ChunkFits(b, at)) return 0;
    return at + 8 + U32(b, at + 4) <= b.size() ? 2 : 1;
}

} // namespace

bool CWaveFile::ParseWave(const std::string& b, WavePlaybackBlock& block)
{
    constexpr uint64_t kRiffHeader = 12;
    bool haveFormat = false;
    uint64_t at = kRiffHeader;
    while (at + 8 <= b.size()) {
        const uint64_t size = U32(b, at + 4);
        const uint64_t body = at + 8;
        const uint64_t inFile = std::min<uint64_t>(size, b.size() - body);
        if (SameId(b, at, "fmt ") && !haveFormat) {
            if (inFile < sizeof block.wfx) return false;
            std::memcpy(&block.wfx, b.data() + body, sizeof block.wfx);
            if (block.wfx.nChannels < 1 || block.wfx.nBlockAlign < 1) return false;
            haveFormat = true;
        } else if (SameId(b, at, "data")) {
            if (!haveFormat) return false;
            // Whole sample frames of what the file holds: a cut frame would
            // shift every later loop by a byte.
            const uint64_t bytes = inFile - inFile % block.wfx.nBlockAlign;
            if (bytes == 0) return false;
            block.lpSoundData.assign(b.begin() + std::ptrdiff_t(body),
                                     b.begin() + std::ptrdiff_t(body + bytes));
            block.dwSoundSize = uint32_t(bytes);
            block.dwReadPosition = 0;
            return true;
        }
        uint64_t next = body + size;
        // An odd chunk is followed by a pad byte; files that leave it out still
        // read: the pad is skipped unless only the byte after the chunk starts
        // a header that looks like one.
        if (size % 2 == 1 && HeaderLikeness(b, next + 1) >= HeaderLikeness(b, next)) ++next;
        at = next;
    }
    return false;
}

int CWaveFile::LoadWaveFile(const std::string& path)
{
    m_strPath = path;
    auto block = std::make_shared<WavePlaybackBlock>();
    m_pBlock = block;
    std::string bytes;
    if (!hx::ReadRegularFile(path, bytes, kMaxFileSize)) {
        const CAppKernelObject* k = g_lpAppKernelObject;
        const std::string fallback = (k ? k->m_strProgramPath : std::string()) + "alarm.wav";
        if (!hx::ReadRegularFile(fallback, bytes, kMaxFileSize)) return 0;
    }
    if (!ParseWave(bytes, *block)) {
        m_pBlock.reset();
        return 0;
    }
    return 1;
}

void CWaveFile::FillWaveBuffer(WavePlaybackBlock& block, int index)
{
    hx::WaveHeader& h = block.whdr[index];
    h.fDone = false;
    uint8_t* out = block.bBuffer[index];
    const uint8_t* data = block.lpSoundData.data();
    const uint32_t size = block.dwSoundSize;
    uint32_t copied = 0;
    if (size == 0) std::memset(out, 0, WavePlaybackBlock::kBufferSize);
    while (size > 0 && copied < WavePlaybackBlock::kBufferSize) {
        if (block.dwReadPosition >= size) block.dwReadPosition = 0;
        const uint32_t take = std::min(WavePlaybackBlock::kBufferSize - copied, size - block.dwReadPosition);
        std::memcpy(out + copied, data + block.dwReadPosition, take);
        copied += take;
        block.dwReadPosition += take;
    }
    h.lpData = out;
    h.dwBufferLength = WavePlaybackBlock::kBufferSize;
}
