// The simulator's side of the chunk upload, spoken by the client's own upload
// functions: what it takes, what it refuses, what it puts together, and a
// firmware file of ours for every device type.
// Runs inside the loopback-only network namespace of scripts/test.
#include "support/ChunkDevice.h"
#include "support/DevsimProcess.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/DeviceTypeCodes.h"
#include "core/FirmwareFile.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/ExchangeFixture.h"
#include "devlink/FirmwareUpload.h"
#include "devlink/LoginExchange.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using hxtest::DevsimProcess;

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector, so comparing
// it with a body fails instead of throwing.
std::vector<uint8_t> ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets a scratch folder for the bodies the simulator saves. The fixture also keeps the
// global user name and password, which the tests overwrite, so they can be put back afterwards.
class FirmwareDevice : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        hx::Clock::Reset();
        // Saved here and written back in TearDown, so a later test sees the credentials as they
        // were before this one.
        m_user = g_strUserName;
        m_password = g_strPassword;
        // The template is a writable array because mkdtemp rewrites its trailing X characters in
        // place.
        char tmpl[] = "/tmp/hx-e2e-firmware-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        g_strUserName = m_user;
        g_strPassword = m_password;
        // Deletes every saved body together with the folder.
        fs::remove_all(dir);
        ExchangeFixture::TearDown();
    }

    // The simulator of `type`, logged in to as the supervisor, saving bodies to `saved`.
    void StartDevice(uint8_t type = DeviceType::VideoServer)
    {
        // An ASSERT here only leaves this helper, which is why the tests call it inside
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(sim.Start({"--device-type", std::to_string(type)})) << sim.Errors();
        // The client's upload and login functions connect to the port held in this global.
        g_wServerPort = sim.Port();
        g_strUserName = "admin";
        g_strPassword = "admin";
        Kernel().b_SelectedChannel = 1;
        Kernel().b_ImageQuality = 1;
        // The login's outcome is read back from the kernel's w_LoginResult, where 0 is the success
        // the next line requires.
        sendLoginControlCommand(nullptr);
        ASSERT_EQ(Kernel().w_LoginResult.load(), 0) << sim.Log();
        // Tells the simulator to write each fully assembled body to saved(), where the tests
        // compare it with what they sent.
        ASSERT_EQ(sim.Control("firmware save " + saved().string()), "ok");
    }
    fs::path saved() const { return dir / "flashed.bin"; }

    // One chunk as the client sends it, with its fields as given.
    static int Chunk(uint16_t count, uint16_t index, const std::vector<uint8_t>& bytes, int checksumDelta = 0)
    {
        DeviceRequest request{};
        const uint16_t sum = static_cast<uint16_t>(CalcCheckSum(bytes.data(), bytes.size()) + checksumDelta);
        // The payload carries the chunk count, this chunk's index, its length and its checksum.
        // The simulator checks each of these against the upload in progress.
        FormatUpgradeChunkPayload(request.bPayload, count, index, uint32_t(bytes.size()), sum);
        return SendUploadRequest(CMD_SEND_UPGRADE_CHUNK, request, bytes.data(), bytes.size(), 5, 15);
    }

    DevsimProcess sim;
    fs::path dir;

private:
    std::string m_user, m_password;
};

// Slice `chunk` of the body, cut into kFirmwareChunkSize pieces, with the last piece shorter. With
// 1400-byte chunks and the 4209-byte body of the first test, part 3 runs from byte 4200 to byte
// 4209.
std::vector<uint8_t> Part(const std::vector<uint8_t>& body, size_t chunk)
{
    const size_t from = chunk * kFirmwareChunkSize;
    const size_t to = std::min(body.size(), from + kFirmwareChunkSize);
    return {body.begin() + long(from), body.begin() + long(to)};
}

} // namespace

// The steps run in table order, and each one depends on the upload state the earlier steps left. A
// refused step changes nothing, so moving a row changes the expected results of the rows after it.
TEST_F(FirmwareDevice, ChunksAreTakenInOrderOnceEach)
{
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // Keeps the simulator running after the body completes, so the final step is still answered.
    ASSERT_EQ(sim.Control("firmware reboot off"), "ok");
    // Three full chunks plus a 9-byte last one, which is the count of 4 used by every valid step.
    const std::vector<uint8_t> body = hxtest::MakeFirmwareBody(3 * 1400 + 9, 4);
    const struct {
        uint16_t count, index;
        size_t part;
        int checksumDelta;
        int result;
        const char* why;
    } steps[] = {
        {.count = 4,
         .index = 1,
         .part = 1,
         .checksumDelta = 0,
         .result = 0,
         .why = "no upload before chunk 0"},
        {.count = 4, .index = 0, .part = 0, .checksumDelta = 1, .result = 0, .why = "a wrong checksum"},
        {.count = 4,
         .index = 0,
         .part = 0,
         .checksumDelta = 0,
         .result = 1,
         .why = "chunk 0 begins the upload"},
        {.count = 4,
         .index = 0,
         .part = 0,
         .checksumDelta = 0,
         .result = 1,
         .why = "chunk 0 again after a lost reply, taken once"},
        {.count = 4, .index = 2, .part = 2, .checksumDelta = 0, .result = 0, .why = "out of order"},
        {.count = 5, .index = 1, .part = 1, .checksumDelta = 0, .result = 0, .why = "another count"},
        {.count = 4,
         .index = 1,
         .part = 3,
         .checksumDelta = 0,
         .result = 0,
         .why = "a short chunk before the last"},
        {.count = 4, .index = 1, .part = 1, .checksumDelta = 0, .result = 1, .why = "chunk 1"},
        {.count = 4, .index = 2, .part = 2, .checksumDelta = 0, .result = 1, .why = "chunk 2"},
        {.count = 4,
         .index = 3,
         .part = 3,
         .checksumDelta = 0,
         .result = 1,
         .why = "the last chunk completes the body"},
        {.count = 4,
         .index = 3,
         .part = 3,
         .checksumDelta = 0,
         .result = 0,
         .why = "nothing after a whole body"},
    };
    // On a mismatch, the step's `why` text names which rule failed.
    for (const auto& s : steps)
        EXPECT_EQ(Chunk(s.count, s.index, Part(body, s.part), s.checksumDelta), s.result) << s.why;
    // Matches only if the repeated chunk 0 was stored once, and only if the refused short chunk
    // and the wrong count left no trace.
    EXPECT_EQ(ReadBytes(saved()), body);
    EXPECT_NE(sim.Log().find("firmware complete: 4209 bytes in 4 chunks"), std::string::npos) << sim.Log();
}

TEST_F(FirmwareDevice, TheCancelChunkDropsTheUploadAndRefusalsComeOnDemand)
{
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const std::vector<uint8_t> body = hxtest::MakeFirmwareBody(5 * 1400, 6);
    ASSERT_EQ(Chunk(5, 0, Part(body, 0)), 1);
    ASSERT_EQ(Chunk(5, 1, Part(body, 1)), 1);
    // An index past the count (6 of 5) is answered with 1 and ends the upload. The log line below
    // confirms two chunks had been taken.
    EXPECT_EQ(Chunk(5, 6, std::vector<uint8_t>(1400, 0)), 1);
    EXPECT_NE(sim.Log().find("upgrade cancelled after 2 of 5 chunks"), std::string::npos) << sim.Log();
    // Once cancelled, a middle chunk is refused, because an upload only begins again with chunk 0.
    EXPECT_EQ(Chunk(5, 2, Part(body, 2)), 0);

    // The simulator refuses the next two chunks on demand, so only the third attempt at chunk 0 is
    // taken.
    ASSERT_EQ(sim.Control("firmware refuse 2"), "ok");
    EXPECT_EQ(Chunk(5, 0, Part(body, 0)), 0);
    EXPECT_EQ(Chunk(5, 0, Part(body, 0)), 0);
    EXPECT_EQ(Chunk(5, 0, Part(body, 0)), 1);
    // No body was ever completed, so nothing was saved.
    EXPECT_FALSE(fs::exists(saved()));
}

TEST_F(FirmwareDevice, AFirmwareFileOfOursGoesToEveryDeviceType)
{
    const uint8_t types[] = {DeviceType::VideoServer, DeviceType::Dvr4Basic, DeviceType::Dvr4,
                             DeviceType::Dmr9,        DeviceType::Dmr16,     DeviceType::Mpeg2Dvr,
                             DeviceType::Q615};
    for (uint8_t type : types) {
        // A fresh simulator for each type, with its own port and login.
        DevsimProcess device;
        ASSERT_TRUE(device.Start({"--device-type", std::to_string(type)})) << device.Errors();
        g_wServerPort = device.Port();
        g_strUserName = "admin";
        g_strPassword = "admin";
        sendLoginControlCommand(nullptr);
        ASSERT_EQ(Kernel().w_LoginResult.load(), 0) << int(type);
        const fs::path out = dir / ("flashed-" + std::to_string(type) + ".bin");
        ASSERT_EQ(device.Control("firmware save " + out.string()), "ok");

        // The file of this type: the family's header, then a body of its own.
        const fs::path file = dir / ("firmware-" + std::to_string(type) + ".bin");
        // A file with this type's header and a body whose length differs by type, so the last
        // chunk's length changes from one type to the next.
        const std::vector<uint8_t> bytes = hxtest::MakeFirmwareFile("9999", 2 * 1400 + type, type);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        FirmwareFile firmware;
        // The load is checked against the version the device reported at login, and 0 means it was
        // accepted.
        ASSERT_EQ(firmware.Load(file.string(), Kernel().m_strDeviceVersion), 0u) << int(type);
        // Sends the loaded data as FirmwareChunkCount chunks, and expects 1 for an upload the
        // device took whole.
        EXPECT_EQ(SQSendUpgradeData(CMD_SEND_UPGRADE_CHUNK, firmware.Data(), firmware.Total(), 0,
                                    uint16_t(FirmwareChunkCount(firmware.Total()))),
                  1)
            << int(type);
        // The device saved the body alone, which means Data() holds the firmware without the
        // family header.
        EXPECT_EQ(ReadBytes(out), hxtest::MakeFirmwareBody(2 * 1400 + type, type)) << int(type);
    }
}
