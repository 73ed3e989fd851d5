/*
 * Tests the firmware file checks: the header parser CheckFirmwareHeader on hand-made strings, the
 * chunk count and progress arithmetic, and FirmwareFile::Load on files written to a temporary
 * folder. The header check gives 0 for an accepted header, -1 for a malformed one and -2 for a
 * version not newer than the device's. Load instead returns 0 or a message id, and keeps its
 * buffer only on success. Several tests watch for reading too far or opening the wrong thing,
 * using a guard page, an exact-size buffer, an inotify watch and a sparse oversized file.
 */
#include "core/FirmwareFile.h"
#include "core/MessageIds.h"
#include "support/ChunkDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Wraps the header check for string input. The length is preset to 0xDEAD so that a call which
// never writes it is visible, and it is handed back only when asked for.
int Check(const std::string& text, const std::string& device, uint32_t* header = nullptr)
{
    uint32_t length = 0xDEAD;
    const int r =
        CheckFirmwareHeader(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &length, device);
    if (header) *header = length;
    return r;
}

} // namespace

TEST(CheckFirmwareHeader, TableOfHeaders)
{
    const struct {
        const char* text;
        const char* device;
        int result;
        uint32_t header; // when accepted
    } cases[] = {
        {.text = "KELDOR;1056;KT409Q;body", .device = "1.0.5.5", .result = 0, .header = 19},
        {.text = "KELDOR;1056;KT409Q;", .device = "1.0.5.5", .result = 0, .header = 19},
        {.text = "KELDOR;1055;KT409Q;body", .device = "1.0.5.5", .result = -2, .header = 0},
        {.text = "KELDOR;1046;KT409Q;body",
         .device = "1.0.5.5",
         .result = -2,
         .header = 0}, // the third digit decides
        {.text = "KELDOR;2000;KT409Q;body", .device = "1.9.9.9", .result = 0, .header = 19},
        {.text = "keldor;1056;KT409Q;body", .device = "1.0.5.5", .result = -1, .header = 0}, // case counts
        {.text = "KELDOR;1056;kt409q;body", .device = "1.0.5.5", .result = -1, .header = 0},
        {.text = "KELDORX;1056;KT409Q;body", .device = "1.0.5.5", .result = -1, .header = 0},
        {.text = "KELDOR;1056;KT409;body", .device = "1.0.5.5", .result = -1, .header = 0},
        {.text = "KELDOR;105;KT409Q;body",
         .device = "1.0.5.5",
         .result = -1,
         .header = 0}, // version of 3 characters
        {.text = "KELDOR;10567;KT409Q;body", .device = "1.0.5.5", .result = -1, .header = 0}, // and of 5
        {.text = "KELDOR;1056",
         .device = "1.0.5.5",
         .result = -1,
         .header = 0}, // the walk ends inside the header
        {.text = "KELDOR;105", .device = "1.0.5.5", .result = -1, .header = 0},
        {.text = "", .device = "1.0.5.5", .result = -1, .header = 0},
        {.text = "KELDOR;0001;KT409Q;body",
         .device = "1.0",
         .result = 0,
         .header = 19}, // a device version of unknown form refuses nothing
        {.text = "KELDOR;0001;KT409Q;body", .device = "", .result = 0, .header = 19},
    };
    for (const auto& c : cases) {
        uint32_t header = 0;
        EXPECT_EQ(Check(c.text, c.device, &header), c.result) << c.text << " against " << c.device;
        // Only accepted cases have their reported length checked.
        if (c.result == 0) {
            EXPECT_EQ(header, c.header) << c.text;
        }
    }
}

TEST(CheckFirmwareHeader, LooksOnlyAtTheFirstHundredBytes)
{
    // The data claims a page more than its first 100 bytes, and that page cannot
    // be read: a walk past byte 100 ends the check by a fault.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Two pages with the second made unreadable, so data that runs onto it faults when touched.
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* guard = static_cast<uint8_t*>(map) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    // Places the header search window right up against the guard page.
    uint8_t* data = guard - kFirmwareHeaderSearch;
    // Two ';' only, the second one at byte 99: the walk would go on to look for a third.
    const std::string head = "KELDOR;1056" + std::string(kFirmwareHeaderSearch - 12, 'K') + ";";
    // The head exactly fills the window, so its last ';' is the window's last byte.
    ASSERT_EQ(head.size(), kFirmwareHeaderSearch);
    std::memcpy(data, head.data(), head.size());
    // Runs in a child process. A fault kills the child by signal and fails the ExitedWithCode(0)
    // match, while exit code 0 means the check returned -1 without touching the guard page.
    EXPECT_EXIT(
        {
            uint32_t header = 0;
            std::_Exit(CheckFirmwareHeader(data, kFirmwareHeaderSearch + page, &header, "1.0.5.5") == -1 ? 0
                                                                                                         : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A whole header in front of the unreadable page is still taken.
    const std::string good = "KELDOR;1056;KT409Q;" + std::string(kFirmwareHeaderSearch - 19, 'x');
    // Overwrites the window with a whole header followed by filler, while the length passed still
    // claims the guard page.
    std::memcpy(data, good.data(), good.size());
    uint32_t header = 0;
    EXPECT_EQ(CheckFirmwareHeader(data, kFirmwareHeaderSearch + page, &header, "1.0.5.5"), 0);
    EXPECT_EQ(header, 19u);
    munmap(map, 2 * page);
}

TEST(CheckFirmwareHeader, ReadsNoByteBeyondItsLength)
{
    // The buffer ends where the header says it goes on: a sanitizer run sees any overread.
    const std::string text = "KELDOR;1056;KT40";
    // Copies into a vector of exactly the text's size, so the next byte lies outside the
    // allocation.
    std::vector<uint8_t> exact(text.begin(), text.end());
    uint32_t header = 0;
    EXPECT_EQ(CheckFirmwareHeader(exact.data(), exact.size(), &header, "1.0.5.5"), -1);
}

TEST(FirmwareChunks, CountsAndProgress)
{
    // Chunks hold 1400 bytes: 1400 fits in one, 2801 needs three, and zero bytes need none.
    EXPECT_EQ(FirmwareChunkCount(0), 0u);
    EXPECT_EQ(FirmwareChunkCount(1), 1u);
    EXPECT_EQ(FirmwareChunkCount(1400), 1u);
    EXPECT_EQ(FirmwareChunkCount(2800), 2u);
    EXPECT_EQ(FirmwareChunkCount(2801), 3u);
    // (2801 - 1401) x 100 / 2801 = 49.98, truncated to 49.
    EXPECT_EQ(FirmwareProgress(2801, 1401), 49u); // after chunk 0 of 3
    EXPECT_EQ(FirmwareProgress(2801, 0), 100u);
    // (total - left) x 100 does not fit 32 bits here.
    EXPECT_EQ(FirmwareProgress(90000000, 45000000), 50u);
    // Nothing left of the largest total gives 100, and a zero total gives 0.
    EXPECT_EQ(FirmwareProgress(0xFFFFFFFFu, 0), 100u);
    EXPECT_EQ(FirmwareProgress(0, 0), 0u);
}

class FirmwareFileLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hx-firmware-XXXXXX";
        // A fresh folder for each test, removed with everything in it afterwards.
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path p = dir / name;
        // Writes through a temporary stream that closes at the end of the statement, so Load sees
        // the whole file.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p.string();
    }
    fs::path dir;
};

TEST_F(FirmwareFileLoad, TableOfFiles)
{
    const std::vector<uint8_t> good = hxtest::MakeFirmwareFile("1056", 2801, 1);
    const std::string headerOnly = "KELDOR;1056;KT409Q;";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t message;
    } cases[] = {
        {.name = "good.bin", .bytes = good, .message = 0},
        {.name = "maker.bin",
         .bytes = hxtest::MakeFirmwareFile("1056", 10, 1, "KELDOX"),
         .message = Msg::FirmwareFormatWrong},
        {.name = "model.bin",
         .bytes = hxtest::MakeFirmwareFile("1056", 10, 1, "KELDOR", "KT409R"),
         .message = Msg::FirmwareFormatWrong},
        {.name = "old.bin",
         .bytes = hxtest::MakeFirmwareFile("1055", 10, 1),
         .message = Msg::FirmwareVersionNotNewer},
        {.name = "version.bin",
         .bytes = hxtest::MakeFirmwareFile("10566", 10, 1),
         .message = Msg::FirmwareFormatWrong},
        {.name = "header-only.bin",
         .bytes = {headerOnly.begin(), headerOnly.end()},
         .message = Msg::FirmwareFormatWrong},
        {.name = "empty.bin", .bytes = {}, .message = Msg::FirmwareFormatWrong},
    };
    for (const auto& c : cases) {
        FirmwareFile f;
        // Each case loads into a fresh FirmwareFile against device 1.0.5.5.
        EXPECT_EQ(f.Load(Write(c.name, c.bytes), "1.0.5.5"), c.message) << c.name;
        // IsOpen must be true exactly when Load returned 0.
        EXPECT_EQ(f.IsOpen(), c.message == 0) << c.name;
        if (c.message == 0) {
            EXPECT_EQ(f.HeaderLength(), 19u);
            EXPECT_EQ(f.Total(), 2801u);
            // Data() starts past the 19-byte header, and Total() counts only the body.
            EXPECT_EQ(std::vector<uint8_t>(f.Data(), f.Data() + f.Total()),
                      hxtest::MakeFirmwareBody(2801, 1));
        } else {
            // A refused file leaves no bytes held.
            EXPECT_TRUE(f.Buffer().empty()) << c.name;
        }
    }
}

TEST_F(FirmwareFileLoad, AMissingFileIsNotCreated)
{
    FirmwareFile f;
    const fs::path missing = dir / "typed-by-mistake.bin";
    // Load must only read: the mistyped name must not appear on disk afterwards.
    EXPECT_EQ(f.Load(missing.string(), "1.0.5.5"), Msg::OpenFirmwareFailed);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(f.Load(dir.string(), "1.0.5.5"), Msg::OpenFirmwareFailed); // a folder
}

// A name that is not a regular file is refused before anything opens it:
// opening a device may do something, and a FIFO's open may block.
TEST_F(FirmwareFileLoad, OnlyARegularFileIsOpened)
{
    const std::string good = Write("good.bin", hxtest::MakeFirmwareFile("1056", 10, 1));
    const fs::path fifo = dir / "fifo.bin", link = dir / "link.bin";
    // A FIFO and a link to it. The link case watches the FIFO itself, so following the link and
    // opening it would show there.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, link);
    const struct {
        std::string path, watched;
        uint32_t message;
    } cases[] = {
        {.path = good, .watched = good, .message = 0}, // the watch sees an open
        {.path = fifo.string(), .watched = fifo.string(), .message = Msg::OpenFirmwareFailed},
        {.path = link.string(), .watched = fifo.string(), .message = Msg::OpenFirmwareFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Non-blocking, so the read below returns at once when no event came.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, c.watched.c_str(), IN_OPEN), 0);
        FirmwareFile f;
        EXPECT_EQ(f.Load(c.path, "1.0.5.5"), c.message);
        alignas(inotify_event) char events[4096];
        // Any event means the watched file was opened, and only the good file may be.
        const bool opened = read(watch, events, sizeof events) > 0;
        EXPECT_EQ(opened, c.message == 0);
        close(watch);
    }
}

TEST_F(FirmwareFileLoad, AFileTooLargeForTheChunkNumberingIsRefusedUnread)
{
    const fs::path big = dir / "big.bin";
    // A valid header with an empty body, then grown in place.
    const std::vector<uint8_t> head = hxtest::MakeFirmwareFile("1056", 0, 1);
    Write("big.bin", head);
    // Sparse: the size is past what 65534 chunks carry, no byte of it is read.
    fs::resize_file(big, 100 + kMaxFirmwareBody + 1);
    FirmwareFile f;
    EXPECT_EQ(f.Load(big.string(), "1.0.5.5"), Msg::FirmwareFormatWrong);
    EXPECT_FALSE(f.IsOpen());

    // The largest body the numbering carries still loads.
    fs::resize_file(big, 19 + kMaxFirmwareBody);
    EXPECT_EQ(f.Load(big.string(), "1.0.5.5"), 0u);
    EXPECT_EQ(FirmwareChunkCount(f.Total()), kMaxFirmwareChunkCount);
    // One byte more is refused.
    fs::resize_file(big, 19 + kMaxFirmwareBody + 1);
    EXPECT_EQ(f.Load(big.string(), "1.0.5.5"), Msg::FirmwareFormatWrong);
}

TEST_F(FirmwareFileLoad, MovingHandsTheFileOn)
{
    FirmwareFile a;
    ASSERT_EQ(a.Load(Write("m.bin", hxtest::MakeFirmwareFile("1056", 5, 2)), "1.0.5.5"), 0u);
    FirmwareFile b = std::move(a);
    // The moved-from file is left closed.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(b.IsOpen());
    EXPECT_EQ(b.Total(), 5u);
    // Close drops the buffer as well as the open state.
    b.Close();
    EXPECT_FALSE(b.IsOpen());
    EXPECT_TRUE(b.Buffer().empty());
}
