// The alarm sound: the wave file's parser, the looping buffer fill and what
// the wave output plays (SDL's "disk" driver writes it to a file).
#include "support/EnvVar.h"
#include "support/WaveFiles.h"

#include "core/AppKernelObject.h"
#include "core/WaveFile.h"
#include "platform/Thread.h"
#include "viewer/AlarmSound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace hxtest;

namespace
{

// The fixture gives each test a fresh directory from mkdtemp and a global kernel object whose
// program path is that directory's "program" folder, where the loader looks for its fallback
// alarm.wav; TearDown deletes the kernel object and the whole directory.
class WaveFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the six X's in place with a unique name, so the template must be a
        // writable array rather than a string literal.
        char tmpl[] = "/tmp/hx-wave-XXXXXX";
        dir = mkdtemp(tmpl);
        g_lpAppKernelObject = new CAppKernelObject;
        // The path is stored with a trailing slash; the fallback test writes alarm.wav into this
        // folder and expects the loader to find it there.
        g_lpAppKernelObject->m_strProgramPath = (dir / "program").string() + "/";
        // The folder starts empty, so only a test that writes its own alarm.wav has a fallback to
        // load.
        fs::create_directory(dir / "program");
    }
    void TearDown() override
    {
        delete g_lpAppKernelObject;
        // Cleared after the delete so nothing that runs later reaches a freed object through the
        // global.
        g_lpAppKernelObject = nullptr;
        // The error_code overload makes a failed removal silent instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(WaveFileTest, ParserTable)
{
    // Every loaded sound is compared with a prefix of this ramp, so the cases built from
    // PcmRamp(2880) and PcmRamp(3001) rely on a shorter or longer ramp starting with the same
    // bytes.
    const std::string pcm = PcmRamp(3000);
    // PCM tag 1, mono, 8000 Hz, 16 bits, so block align 2; shared by the cases that vary only the
    // other chunks.
    const std::string fmt16 = Chunk("fmt ", FormatBody(1, 1, 8000, 16));
    // A case that does not load keeps zero sizes, which are never checked. Among the failures,
    // block align 0 comes from one channel of 4 bits (1 × 4 / 8 = 0). Among the loads, 3001 bytes
    // of 16-bit mono keep 3000, a whole number of 2-byte blocks, and a data size claimed larger
    // than the file (5000 or 0xFFFFFFF8) yields the 3000 bytes actually present.
    struct Case {
        const char* name;
        std::string file;
        bool loads;
        size_t soundSize;
        uint16_t channels, bits;
    } cases[] = {
        {.name = "16-bit mono",
         .file = SimpleWave(pcm, 1, 8000, 16),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 16},
        {.name = "16-bit stereo",
         .file = SimpleWave(pcm, 2, 44100, 16),
         .loads = true,
         .soundSize = 3000,
         .channels = 2,
         .bits = 16},
        {.name = "8-bit mono",
         .file = SimpleWave(pcm, 1, 8000, 8),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 8},
        {.name = "8-bit stereo",
         .file = SimpleWave(pcm, 2, 22050, 8),
         .loads = true,
         .soundSize = 3000,
         .channels = 2,
         .bits = 8},
        {.name = "fmt with its extra size",
         .file = Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 16, 2)) + Chunk("data", pcm)),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 16},
        {.name = "odd chunk before data, padded",
         .file = Riff(fmt16 + Chunk("LIST", "abc") + Chunk("data", pcm)),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 16},
        {.name = "odd chunk before data, unpadded",
         .file = Riff(fmt16 + Chunk("LIST", "abc", false) + Chunk("data", pcm)),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 16},
        // 2880 is 0x0B40: the byte after the name "ata" is text too.
        {.name = "odd chunk before data, unpadded, data size that looks like text",
         .file = Riff(fmt16 + Chunk("LIST", "abc", false) + Chunk("data", PcmRamp(2880))),
         .loads = true,
         .soundSize = 2880,
         .channels = 1,
         .bits = 16},
        {.name = "odd chunk, pad byte that looks like text",
         .file = Riff(fmt16 + Chunk("LIST", "abc", false) + "X" + Chunk("data", pcm)),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 16},
        {.name = "DATA in capitals",
         .file = Riff(fmt16 + Chunk("DATA", pcm)),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 16},
        {.name = "data size 0xFFFFFFF8: what the file holds",
         .file = Riff(fmt16 + Chunk("data", pcm, true, 0xFFFFFFF8)),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 16},
        {.name = "data longer than the file",
         .file = Riff(fmt16 + Chunk("data", pcm, true, 5000)),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 16},
        {.name = "a cut last sample is left out",
         .file = Riff(fmt16 + Chunk("data", PcmRamp(3001))),
         .loads = true,
         .soundSize = 3000,
         .channels = 1,
         .bits = 16},
        {.name = "huge chunk before data",
         .file = Riff(fmt16 + Chunk("junk", "xxxx", true, 0xFFFFFFF0) + Chunk("data", pcm)),
         .loads = false,
         .soundSize = 0,
         .channels = 0,
         .bits = 0},
        {.name = "missing fmt",
         .file = Riff(Chunk("data", pcm)),
         .loads = false,
         .soundSize = 0,
         .channels = 0,
         .bits = 0},
        {.name = "fmt of 14 bytes",
         .file = Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 16).substr(0, 14)) + Chunk("data", pcm)),
         .loads = false,
         .soundSize = 0,
         .channels = 0,
         .bits = 0},
        {.name = "no channels",
         .file = Riff(Chunk("fmt ", FormatBody(1, 0, 8000, 16)) + Chunk("data", pcm)),
         .loads = false,
         .soundSize = 0,
         .channels = 0,
         .bits = 0},
        {.name = "block align 0",
         .file = Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 4)) + Chunk("data", pcm)),
         .loads = false,
         .soundSize = 0,
         .channels = 0,
         .bits = 0},
        {.name = "missing data",
         .file = Riff(fmt16 + Chunk("LIST", "abcd")),
         .loads = false,
         .soundSize = 0,
         .channels = 0,
         .bits = 0},
        {.name = "empty data",
         .file = Riff(fmt16 + Chunk("data", "")),
         .loads = false,
         .soundSize = 0,
         .channels = 0,
         .bits = 0},
        {.name = "data shorter than one sample",
         .file = Riff(fmt16 + Chunk("data", "x")),
         .loads = false,
         .soundSize = 0,
         .channels = 0,
         .bits = 0},
        {.name = "header only",
         .file = "RIFF\4\0\0\0WAVE",
         .loads = false,
         .soundSize = 0,
         .channels = 0,
         .bits = 0},
        {.name = "empty file", .file = "", .loads = false, .soundSize = 0, .channels = 0, .bits = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases write to the same file name inside the fixture's directory.
        const fs::path path = dir / "case.wav";
        ASSERT_TRUE(WriteWave(path.string(), c.file));
        CWaveFile wave;
        // The loader answers 1 or 0 rather than a bool, so the expectation is mapped the same way.
        EXPECT_EQ(wave.LoadWaveFile(path.string()), c.loads ? 1 : 0);
        // The requested path is kept whether or not the load succeeded.
        EXPECT_EQ(wave.Path(), path.string());
        if (!c.loads) {
            // A failed load leaves no block at all, not an empty one.
            EXPECT_EQ(wave.Block(), nullptr);
            continue;
        }
        const auto block = wave.Block();
        ASSERT_NE(block, nullptr);
        // The size field and the byte vector must agree, and the bytes must be the ramp's start,
        // so a skipped chunk or a misplaced data offset shows up as a content mismatch.
        EXPECT_EQ(block->dwSoundSize, c.soundSize);
        EXPECT_EQ(block->lpSoundData.size(), c.soundSize);
        EXPECT_EQ(std::string(block->lpSoundData.begin(), block->lpSoundData.end()),
                  pcm.substr(0, c.soundSize));
        EXPECT_EQ(block->wfx.nChannels, c.channels);
        EXPECT_EQ(block->wfx.wBitsPerSample, c.bits);
    }
}

// HX_BIN_DIR names the build's output folder, which holds the generated alarm.wav: 16000 bytes at
// 8000 Hz.
TEST_F(WaveFileTest, TheGeneratedAlarmSoundLoads)
{
    CWaveFile wave;
    ASSERT_EQ(wave.LoadWaveFile(HX_BIN_DIR "/alarm.wav"), 1);
    EXPECT_EQ(wave.Block()->wfx.nSamplesPerSec, 8000u);
    EXPECT_EQ(wave.Block()->dwSoundSize, 16000u);
}

TEST_F(WaveFileTest, AMissingFileFallsBackToTheProgramFoldersAlarmWav)
{
    const std::string fallback = PcmRamp(400);
    ASSERT_TRUE(WriteWave((dir / "program" / "alarm.wav").string(), SimpleWave(fallback)));
    CWaveFile wave;
    // The named file does not exist, so the program folder's alarm.wav is loaded instead: its 400
    // bytes, not a failure.
    EXPECT_EQ(wave.LoadWaveFile((dir / "missing.wav").string()), 1);
    EXPECT_EQ(wave.Block()->dwSoundSize, 400u);
    // An empty path takes the same fallback.
    EXPECT_EQ(wave.LoadWaveFile(""), 1);
    // A file that opens but holds no sound is not replaced by the fallback.
    ASSERT_TRUE(WriteWave((dir / "bad.wav").string(), Riff(Chunk("data", fallback))));
    // bad.wav has data but no fmt chunk, so it fails to parse; because it opened, the result is 0
    // and the fallback is not tried.
    EXPECT_EQ(wave.LoadWaveFile((dir / "bad.wav").string()), 0);
    fs::remove(dir / "program" / "alarm.wav");
    // With the program folder's file gone, a missing file has nowhere to fall back to.
    EXPECT_EQ(wave.LoadWaveFile((dir / "missing.wav").string()), 0);
    // Each load has its own block: one still playing keeps its sound.
    ASSERT_TRUE(WriteWave((dir / "a.wav").string(), SimpleWave(PcmRamp(100))));
    ASSERT_EQ(wave.LoadWaveFile((dir / "a.wav").string()), 1);
    // The handle is taken before the next load, which must build a new block rather than refill
    // this one, as the 100 bytes checked below show.
    const auto playing = wave.Block();
    ASSERT_TRUE(WriteWave((dir / "b.wav").string(), SimpleWave(PcmRamp(200))));
    ASSERT_EQ(wave.LoadWaveFile((dir / "b.wav").string()), 1);
    EXPECT_EQ(playing->dwSoundSize, 100u);
    EXPECT_EQ(wave.Block()->dwSoundSize, 200u);
}

TEST_F(WaveFileTest, BuffersLoopTheSoundSeamlessly)
{
    const std::string pcm = PcmRamp(3000);
    ASSERT_TRUE(WriteWave((dir / "s.wav").string(), SimpleWave(pcm)));
    CWaveFile wave;
    ASSERT_EQ(wave.LoadWaveFile((dir / "s.wav").string()), 1);
    // The block is used through a reference, so FillWaveBuffer's advance of dwReadPosition is
    // visible here.
    WavePlaybackBlock& block = *wave.Block();
    std::string played;
    for (int i = 0; i < WavePlaybackBlock::kBufferCount; ++i) {
        // Buffers are filled in index order, each one continuing where the previous one stopped in
        // the sound.
        CWaveFile::FillWaveBuffer(block, i);
        // Each buffer is filled to its full size whatever the sound's length, its header points at
        // its own storage, and its done flag is cleared for the device.
        EXPECT_EQ(block.whdr[i].dwBufferLength, WavePlaybackBlock::kBufferSize);
        EXPECT_EQ(block.whdr[i].lpData, block.bBuffer[i]);
        EXPECT_FALSE(block.whdr[i].fDone);
        played.append(reinterpret_cast<const char*>(block.bBuffer[i]), WavePlaybackBlock::kBufferSize);
    }
    // 3000 bytes: two and two thirds repetitions per buffer, on from buffer to buffer.
    EXPECT_EQ(block.dwReadPosition, (8u * 8000u) % 3000u);
    // Byte i of the joined buffers must be sound byte i mod 3000. For example byte 8000, the first
    // of buffer 1, is sound byte 2000, so the wrap inside buffer 0 left no gap or repeat.
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], pcm[i % pcm.size()]) << "byte " << i;
}

// What the device was given, read back from the disk driver's file: the sound
// looped from its first byte, then silence once it was reset.
TEST_F(WaveFileTest, TheDiskDriverWritesTheSoundLoopedUntilTheStop)
{
    // silence is the byte the disk driver writes when no buffer is queued: zero for signed 16-bit
    // samples and 0x80 for unsigned 8-bit ones. The last case is one 4-byte stereo frame, repeated
    // 2000 times per 8000-byte buffer.
    struct Case {
        const char* name;
        uint16_t channels, bits;
        uint32_t rate;
        size_t bytes;
        char silence;
    } cases[] = {
        // 32,000 bytes a second: the eight buffers hold two seconds, so a
        // busy machine does not starve the device between refills.
        {.name = "16-bit mono, 3000 bytes",
         .channels = 1,
         .bits = 16,
         .rate = 16000,
         .bytes = 3000,
         .silence = '\0'},
        {.name = "8-bit stereo, 3000 bytes",
         .channels = 2,
         .bits = 8,
         .rate = 16000,
         .bytes = 3000,
         .silence = char(0x80)},
        {.name = "one sample frame", .channels = 2, .bits = 16, .rate = 8000, .bytes = 4, .silence = '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "played.raw";
        // SDL picks its output driver from SDL_AUDIODRIVER and the disk driver's target file from
        // SDL_DISKAUDIOFILE; both are set before the thread opens the device.
        EnvVar driver("SDL_AUDIODRIVER", "disk");
        EnvVar file("SDL_DISKAUDIOFILE", out.string());
        const std::string pcm = PcmRamp(c.bytes);
        ASSERT_TRUE(WriteWave((dir / "s.wav").string(), SimpleWave(pcm, c.channels, c.rate, c.bits)));
        CWaveFile wave;
        ASSERT_EQ(wave.LoadWaveFile((dir / "s.wav").string()), 1);
        const auto block = wave.Block();
        block->hDoneEvent = hx::CreateAutoEvent();
        const hx::EventHandle stop = hx::CreateAutoEvent();
        // Starts at 1; the thread must clear it when it ends, as checked after the stop.
        std::atomic<uint32_t> playing{1};
        // The lambda copies the block and stop handles and refers to the playing flag, which lives
        // until the end of this iteration.
        hx::ThreadHandle thread =
            hx::Worker::Start([block, stop, &playing] { PlayAudioWavThread(block, stop, &playing); });
        // More than the eight buffers, so that a refilled one was played too.
        const uint64_t want = 9 * WavePlaybackBlock::kBufferSize;
        // Polls every 10 ms for at most 2000 rounds, about 20 seconds, and goes on to the checks
        // even if the size was never reached, where ASSERT_GE reports it.
        for (int i = 0; i < 2000; ++i) {
            std::error_code ec;
            // The error_code overload keeps a failed size query from throwing while the driver is
            // still writing.
            if (fs::exists(out) && fs::file_size(out, ec) >= want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(thread->Ended()) << "plays until the stop, however short the sound";
        // Setting the stop event is what ends playback; StopThread then waits up to 5000 ms for
        // the thread.
        stop->Set();
        hx::StopThread(thread, 5000);
        EXPECT_EQ(playing.load(), 0u);
        EXPECT_EQ(block->hWaveOut, nullptr) << "the device is closed at the end";

        std::ifstream in(out, std::ios::binary);
        // The whole output file, silence included, is read into memory.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), want);
        // The driver writes silence while the device waits for its first
        // buffer (longer on a busy machine) and after the stop; the sound
        // itself never holds the silence value.
        size_t begin = 0;
        // begin moves to the first byte that is not silence and end back to one past the last, so
        // the sound sits in [begin, end).
        while (begin < bytes.size() && bytes[begin] == c.silence)
            ++begin;
        size_t end = bytes.size();
        while (end > begin && bytes[end - 1] == c.silence)
            --end;
        // After trimming, at least nine buffers' worth of sound must remain.
        ASSERT_GE(end - begin, want);
        // The sound must start from its first byte at begin and repeat without a break; i − begin
        // wraps modulo the sound length.
        for (size_t i = begin; i < end; ++i)
            ASSERT_EQ(bytes[i], pcm[(i - begin) % pcm.size()])
                << "byte " << i << " of " << begin << ".." << end;
        // Removing the output lets the next case's wait start again from no file.
        fs::remove(out);
    }
}

TEST_F(WaveFileTest, AFormatTheDeviceCannotPlayEndsTheThreadAtOnce)
{
    // A compressed format (tag 2) loads, but the device takes only PCM.
    std::string body = FormatBody(2, 1, 8000, 16);
    ASSERT_TRUE(WriteWave((dir / "s.wav").string(), Riff(Chunk("fmt ", body) + Chunk("data", PcmRamp(100)))));
    CWaveFile wave;
    ASSERT_EQ(wave.LoadWaveFile((dir / "s.wav").string()), 1);
    const auto block = wave.Block();
    block->hDoneEvent = hx::CreateAutoEvent();
    std::atomic<uint32_t> playing{1};
    // Called on the test thread, not in a worker: it must return by itself, since nothing sets the
    // stop event.
    PlayAudioWavThread(block, hx::CreateAutoEvent(), &playing);
    // Even on this early exit the flag is cleared and no device handle is kept.
    EXPECT_EQ(playing.load(), 0u);
    EXPECT_EQ(block->hWaveOut, nullptr);
}

} // namespace
