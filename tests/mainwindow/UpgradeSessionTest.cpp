// A firmware upgrade in a whole session against halvex-devsim: the body
// arrives byte for byte through a refused chunk, the picture goes down during
// the upload, the device reboots, and the relogin brings the picture back; a
// cancel sends the cancel chunk last and leaves no thread.
#include "SessionFixture.h"
#include "support/ChunkDevice.h"

#include "core/FirmwareFile.h"
#include "core/MessageIds.h"
#include "devlink/UpgradeFirmwareThread.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

using namespace mwtest;

namespace
{

class SessionOwner : public UpgradeJobOwner
{
public:
    void SetChunkCount(uint16_t count) override { m_count = count; }
    uint16_t ChunkCount() const override { return m_count; }
    void SetProgress(uint32_t percent) override { progress = percent; }
    void UpgradeEnded(bool failed) override { ended = failed ? 2 : 1; }
    void CloseSheet() override { closed = true; }

    std::atomic<uint16_t> m_count{0};
    std::atomic<uint32_t> progress{0};
    std::atomic<int> ended{0};
    std::atomic<bool> closed{false};
};

std::vector<uint8_t> ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The firmware lines of the simulator's log, in order.
std::vector<std::string> FirmwareLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("(firmware chunk)") != std::string::npos) lines.push_back(line);
    return lines;
}

class UpgradeSession : public SessionTest
{
protected:
    std::unique_ptr<UpgradeJob> Job(size_t body, uint32_t seed)
    {
        const fs::path file = m_out / "firmware.bin";
        const std::vector<uint8_t> bytes = hxtest::MakeFirmwareFile("9999", body, seed);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        auto job = std::make_unique<UpgradeJob>();
        EXPECT_EQ(job->file.Load(file.string(), k.m_strDeviceVersion), 0u);
        job->total = job->file.Total();
        job->owner = owner;
        return job;
    }

    std::shared_ptr<SessionOwner> owner = std::make_shared<SessionOwner>();
};

TEST_F(UpgradeSession, TheBodyArrivesWholeThroughARefusalAndThePictureComesBack)
{
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50", "--reboot-ms", "500"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    ASSERT_EQ(k.m_strDeviceVersion, "1.0.5.5");
    const fs::path saved = m_out / "flashed.bin";
    ASSERT_EQ(sim.Control("firmware save " + saved.string()), "ok");
    ASSERT_EQ(sim.Control("firmware refuse 1"), "ok");

    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(10 * 1400 + 77, 11)));
    ASSERT_TRUE(ServeUntil([&] { return owner->closed.load(); }, 60000)) << sim.Log();
    EXPECT_EQ(owner->ended.load(), 1);
    EXPECT_EQ(owner->progress.load(), 100u);
    EXPECT_EQ(ReadBytes(saved), hxtest::MakeFirmwareBody(10 * 1400 + 77, 11));
    const std::vector<std::string> lines = FirmwareLines(sim.Log());
    ASSERT_EQ(lines.size(), 12u) << sim.Log();
    EXPECT_NE(lines[0].find("refused"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"11;0;1400;"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"11;0;1400;"), std::string::npos) << lines[1];
    EXPECT_NE(lines[11].find("firmware complete: 14077 bytes in 11 chunks"), std::string::npos) << lines[11];
    EXPECT_NE(lines[11].find("saved"), std::string::npos);
    EXPECT_TRUE(d.Saw("DISCONNECT!!"));
    EXPECT_TRUE(d.Saw("CONNECT!!"));
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{Msg::OverwriteFlashNow});

    // The device reboots; the relogin gets in once it is back and the stream goes on.
    const uint32_t drawn = d.FramesDrawn();
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= drawn + 5; }, 60000)) << sim.Log();
    EXPECT_NE(sim.Log().find("reboot: away"), std::string::npos);
    EXPECT_EQ(k.f_LinkActive.load(), 1u);
}

TEST_F(UpgradeSession, ACancelSendsTheCancelChunkLastAndLeavesNoThread)
{
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(2000 * 1400, 12)));
    ASSERT_TRUE(ServeUntil([&] { return owner->progress.load() >= 2; }, 60000)) << sim.Log();
    CancelFirmwareUpgrade(*owner);
    EXPECT_FALSE(k.h_UpgradeFirmwareThread);
    QTest::qWait(200);
    // The device serves each connection on its own, so a chunk that was on its
    // way when the cancel came may be noted after it. It is refused: it finds
    // no upload, or, once the device has dropped the user whose stream went
    // down for the upgrade, no session either.
    const std::vector<std::string> lines = FirmwareLines(sim.Log());
    const auto cancel = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("upgrade cancelled after") != std::string::npos;
    });
    ASSERT_NE(cancel, lines.end()) << sim.Log();
    EXPECT_NE(cancel->find("\"2000;2001;1400;"), std::string::npos) << *cancel;
    EXPECT_LE(lines.end() - cancel, 2) << sim.Log();
    for (auto l = cancel + 1; l != lines.end(); ++l)
        EXPECT_TRUE(l->find("-> refused 0x8002 (unknown session key)") != std::string::npos ||
                    l->find("no upload of this count") != std::string::npos)
            << *l;
    EXPECT_EQ(owner->ended.load(), 0);
    EXPECT_FALSE(owner->closed.load());

    // The relogin after the cancel brings the picture back.
    EXPECT_TRUE(d.Saw("CONNECT!!"));
    const uint32_t drawn = d.FramesDrawn();
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= drawn + 5; }, 60000)) << sim.Log();
    EXPECT_TRUE(messages.Ids().empty());
}

} // namespace
