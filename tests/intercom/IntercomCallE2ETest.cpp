// A whole intercom call against halvex-devsim: this test is the calling
// client (its online-user page, the confirmation, the intercom thread), the
// called client runs in a program of its own; both rendezvous through the
// device, write their hand-off files and start the intercom program's
// stand-in, and the two stand-ins talk over loopback directly.
#include "intercom/IntercomClient.h"
#include "support/DevsimProcess.h"
#include "support/EnvVar.h"
#include "support/QtApp.h"

#include "devlink/IntercomFormat.h"
#include "dialogs/DialogFixture.h"
#include "dialogs/config/CCallUserDialog.h"
#include "dialogs/config/COnlineUserPage.h"
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied into each child's environment by Child::Start.
extern char** environ;

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A program whose standard output is read line by line.
class Child
{
public:
    // The arguments are taken by value because posix_spawn needs mutable char pointers into them.
    // The child's environment is the extra entries followed by the parent's entries, minus any
    // parent entry whose name and '=' match an extra one. For example, "XDG_RUNTIME_DIR=…/called"
    // drops the parent's own XDG_RUNTIME_DIR.
    bool Start(std::vector<std::string> args, const std::vector<std::string>& extraEnv)
    {
        int out[2];
        // Both pipe ends are close-on-exec so neither leaks into the child. The dup2 onto standard
        // output gives the child a copy without that flag, and standard error is inherited
        // unchanged.
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& x : extraEnv)
                replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            if (!replaced) env.push_back(entry);
        }
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn does not search PATH, so argv[0] must be a path to the program.
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // Closing the write end here lets read return 0 once the child has closed its output or
        // ended.
        close(out[1]);
        // Kept even when the spawn failed, so the destructor still closes it.
        m_fd = out[0];
        return rc == 0;
    }
    // Kills and reaps a child that was started; m_pid stays -1 when none was.
    ~Child()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0) close(m_fd);
    }

    // The next line within `ms`; false at the end or on time-out.
    bool ReadLine(std::string& line, int ms)
    {
        // One deadline covers every read in this call. A line already whole in the buffer is
        // returned without reading, and a partial line stays buffered for the next call.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (const size_t at = m_buffer.find('\n'); at != std::string::npos) {
                line = m_buffer.substr(0, at);
                m_buffer.erase(0, at + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            // A time-out or a poll error returns false, and any partial line is kept.
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
            char buf[512];
            const ssize_t n = read(m_fd, buf, sizeof buf);
            // A read of 0 means the child closed its output, which is the end.
            if (n <= 0) return false;
            m_buffer.append(buf, size_t(n));
        }
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
};

// A folder only its owner can enter, with mode 0700. It is the runtime folder a client writes its
// hand-off file into.
fs::path PrivateFolder(const fs::path& root, const char* name)
{
    const fs::path p = root / name;
    fs::create_directory(p);
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(IntercomCall, TwoClientsCallThroughTheDeviceAndTheirStandInsTalk)
{
    hxtest::QtApp();
    char pattern[] = "/tmp/hx-intercom-XXXXXX";
    // mkdtemp rewrites `pattern` in place, so `root` is taken from it only after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const fs::path callerRuntime = PrivateFolder(root, "caller"),
                   calledRuntime = PrivateFolder(root, "called");
    // The caller's hand-off file must land in callerRuntime, as checked further down.
    hxtest::EnvVar runtime("XDG_RUNTIME_DIR", callerRuntime.string());

    hxtest::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--fps", "10"})) << sim.Errors();

    // The called client: "high", in its own program.
    Child called;
    // The called client's program gets its own runtime folder through an environment entry that
    // overrides the parent's.
    ASSERT_TRUE(
        called.Start({HX_TESTS_DIR "/intercom_called_client", std::to_string(sim.Port()), "high", "high"},
                     {"XDG_RUNTIME_DIR=" + calledRuntime.string()}));
    std::string line;
    // The test waits for "ready" before the caller logs in, so the user list fetched later holds
    // both users.
    ASSERT_TRUE(called.ReadLine(line, 20000));
    ASSERT_EQ(line, "ready");

    // The calling client: "admin", here.
    hx::MessageRecorder boxes;
    intercomtest::IntercomClient caller(sim.Port());
    ASSERT_TRUE(caller.LogIn("admin", "admin"));
    caller.Start();
    // The caller's kernel, whose session key the hand-off record and the logs are checked against.
    CAppKernelObject& k = caller.s.k;

    COnlineUserPage page(nullptr);
    ASSERT_TRUE(page.CreatePage());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Clicking this button fills the user list, which must then hold two rows.
    page.findChild<QAbstractButton*>(QStringLiteral("1311"))->click();
    ASSERT_EQ(page.m_wUserRows, 2) << "both users online";
    QTreeWidgetItem* high = nullptr;
    for (int i = 0; i < page.m_ctrlUserList->topLevelItemCount(); ++i)
        if (page.m_ctrlUserList->topLevelItem(i)->text(0) == QStringLiteral("high"))
            high = page.m_ctrlUserList->topLevelItem(i);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->text(1).toStdString(), "127.0.0.1");
    EXPECT_EQ(high->text(2).toStdString(), "HIGH USER");
    std::string asked;
    {
        // Scripts the confirmation dialog: it records the question and accepts the call. Exactly
        // one dialog must appear for the double click.
        hxtest::ModalScript<CCallUserDialog> confirm({[&](CCallUserDialog& d) {
            asked = d.m_strUserText;
            d.done(CCallUserDialog::IDOK);
        }});
        // Lets the list lay out its rows before the item's rectangle is read.
        QCoreApplication::processEvents();
        QWidget* view = page.m_ctrlUserList->viewport();
        // A double click as the mouse gives it: the first click, then the second.
        const QPoint at = page.m_ctrlUserList->visualItemRect(high).center();
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        QTest::mouseDClick(view, Qt::LeftButton, {}, at);
        EXPECT_EQ(confirm.Seen(), 1u);
    }
    EXPECT_EQ(asked, "high\n(IP : 127.0.0.1)");

    // Both sides rendezvous and start the stand-in.
    const std::string callerHandoff = caller.StartIntercomWhenAsked(std::chrono::seconds(30));
    // Empty when no intercom started within 30 seconds.
    ASSERT_FALSE(callerHandoff.empty()) << "boxes: " << boxes.Texts().size();
    std::vector<std::string> calledBoxes, calledLog;
    std::string calledHandoff;
    // Reads the called program's report until "end", or until it is silent for 40 seconds. The
    // substring offsets 4, 8 and 9 are the lengths of the "box ", "handoff " and "ombrafon "
    // prefixes.
    while (called.ReadLine(line, 40000) && line != "end") {
        if (line.rfind("box ", 0) == 0) calledBoxes.push_back(line.substr(4));
        if (line.rfind("handoff ", 0) == 0) calledHandoff = line.substr(8);
        if (line.rfind("ombrafon ", 0) == 0) calledLog.push_back(line.substr(9));
    }
    EXPECT_TRUE(boxes.Ids().empty()) << "the caller saw no box";
    // The called program writes the box text's newline as a backslash and an n, so the whole text
    // fits on one line.
    EXPECT_EQ(calledBoxes, std::vector<std::string>{"Incoming call from admin\\n(IP : 127.0.0.1)"});
    ASSERT_FALSE(calledHandoff.empty());

    // The hand-off files: private, the mark, the role, one record.
    for (const std::string& p : {callerHandoff, calledHandoff}) {
        // lstat does not follow a symbolic link, so a link in place of the file fails the
        // regular-file check.
        struct stat st {
        };
        ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    EXPECT_EQ(fs::path(callerHandoff).parent_path(), callerRuntime);
    EXPECT_EQ(fs::path(calledHandoff).parent_path(), calledRuntime);
    // The leading digit of the name matches the role byte written into the file: 1 for the caller,
    // 2 for the called.
    EXPECT_EQ(fs::path(callerHandoff).filename().string().substr(0, 22), "1R0100007fTo0100007fAt");
    EXPECT_EQ(fs::path(calledHandoff).filename().string().substr(0, 22), "2R0100007fTo0100007fAt");
    const Bytes a = ReadAll(callerHandoff), b = ReadAll(calledHandoff);
    // A 4-byte mark and role, then a 116-byte record, which matches the device's "116 bytes"
    // answer counted below.
    ASSERT_EQ(a.size(), 120u);
    ASSERT_EQ(b.size(), 120u);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 4), (Bytes{0xDB, 0xFF, 1, 0}));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0xDB, 0xFF, 2, 0}));
    // Both files hold the same record after the role, so each side sees identical addresses and
    // ports.
    EXPECT_EQ(Bytes(a.begin() + 4, a.end()), Bytes(b.begin() + 4, b.end())) << "one record for both";
    const uint8_t* r = a.data() + 4;
    using namespace intercom;
    // The record holds the caller's 15-byte session key at its calling-side offset.
    EXPECT_EQ(std::memcmp(r + kCallingSide + kKey, k.b_SessionKey, 15), 0) << "the caller's key";
    for (size_t side : {kCallingSide, kCalledSide}) {
        EXPECT_EQ(Get32(r + side + kAddress), 0x7F000001u);
        EXPECT_EQ(Get32(r + side + kSeenAddress), 0x7F000001u);
        EXPECT_EQ(Get16(r + side + kSeenSender), Get16(r + side + kSenderPort))
            << "loopback translates nothing";
        EXPECT_EQ(Get16(r + side + kSeenListen), Get16(r + side + kListenPort));
        EXPECT_GE(Get16(r + side + kSenderPort), 50000);
        EXPECT_NE(Get16(r + side + kSenderPort), Get16(r + side + kListenPort));
    }

    // The stand-ins talked to each other directly.
    const std::string callerLog = intercomtest::OmbrafonLog(callerHandoff, std::chrono::seconds(30));
    EXPECT_NE(callerLog.find("done: 3 pongs received"), std::string::npos) << callerLog;
    ASSERT_FALSE(calledLog.empty());
    EXPECT_EQ(calledLog.back().rfind("done:", 0), 0u) << calledLog.back();
    const std::string calledSender = "127.0.0.1:" + std::to_string(Get16(r + kCalledSide + kSenderPort));
    EXPECT_NE(callerLog.find("ping 1 sent to " + calledSender), std::string::npos) << callerLog;

    // The device saw the four introductions and answered command 15 twice; no key in any log.
    const std::string log = sim.Log();
    for (const char* tag :
         {"intercom MSENDER of admin", "intercom MLISTEN of admin", "intercom SSENDER of high",
          "intercom SLISTEN of high", "introduced, ready raised on both streams"})
        EXPECT_NE(log.find(tag), std::string::npos) << tag << "\n" << log;
    // `at` is moved past the start of each match so the same match is not counted twice. Command
    // 15 was answered once for each client.
    size_t peerRecords = 0;
    for (size_t at = 0; (at = log.find("type=15 (intercom peer) -> ok, 116 bytes", at)) != std::string::npos;
         ++at)
        ++peerRecords;
    EXPECT_EQ(peerRecords, 2u) << log;
    const std::string callerKey(reinterpret_cast<const char*>(k.b_SessionKey), 15);
    for (const std::string& text : {log, callerLog})
        EXPECT_EQ(text.find(callerKey), std::string::npos);

    // Runs only when every ASSERT passed, because a failed ASSERT returns from the test first.
    fs::remove_all(root);
}

} // namespace
