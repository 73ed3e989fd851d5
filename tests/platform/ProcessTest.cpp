/*
 * Tests StartProcess, which starts a program and leaves nothing to wait for: no test here calls
 * waitpid, so a child found gone proves StartProcess reaped it. The cases cover programs that
 * cannot start (false, with pid set to 0), arguments passed one by one without a shell,
 * descriptors not passed to the child, and an optional process group of the child's own. Each test
 * works in a new temporary folder whose path holds a space.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace hx;
namespace fs = std::filesystem;

namespace
{

// True once the child has ended and been reaped: a zombie would still answer kill(pid, 0).
bool WaitUntilReaped(int pid)
{
    // At most 2000 tries of 5 ms, about ten seconds, before giving up.
    for (int i = 0; i < 2000; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProcessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hx-process-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The subfolder's name has a space so that paths with spaces reach the child whole;
        // TearDown removes the mkdtemp folder above it.
        dir = fs::path(tmpl) / "with space";
        fs::create_directory(dir);
    }
    void TearDown() override { fs::remove_all(dir.parent_path()); }
    fs::path dir;
};

} // namespace

TEST_F(ProcessTest, StartsAndReapsTheChild)
{
    int pid = 0;
    ASSERT_TRUE(StartProcess("/bin/true", {}, &pid));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitUntilReaped(pid));
}

TEST_F(ProcessTest, ProgramsThatCannotStartFail)
{
    const fs::path plain = dir / "not-executable";
    // A script with a shebang but mode 0644 cannot be run, so starting it fails on permission, not
    // on format.
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    for (const std::string& program :
         std::vector<std::string>{"/nonexistent/Ombrafon", "", "/tmp", plain.string()}) {
        SCOPED_TRACE(program);
        int pid = -1;
        EXPECT_FALSE(StartProcess(program, {}, &pid));
        EXPECT_EQ(pid, 0);
    }
}

TEST_F(ProcessTest, EachArgumentArrivesWholeWithoutAShell)
{
    const fs::path out = dir / "args.txt";
    // sh -c takes out.string() as $0 and the rest as "$@"; printf puts each argument on its own
    // line, so the empty argument gives an empty line and quotes, $HOME, ; and | arrive literally.
    const std::vector<std::string> args = {
        "-c",         "printf '%s\\n' \"$@\" > \"$0\"; tr '\\0' '\\n' < /proc/$$/cmdline > \"$0.argv\"",
        out.string(), "a b",
        "",           "it's \"quoted\"",
        "$HOME; *",   "x|y"};
    int pid = 0;
    ASSERT_TRUE(StartProcess("/bin/sh", args, &pid));
    ASSERT_TRUE(WaitUntilReaped(pid));
    EXPECT_EQ(ReadAll(out), "a b\n\nit's \"quoted\"\n$HOME; *\nx|y\n");
    // argv[0] is the program itself.
    const std::string argv = ReadAll(out.string() + ".argv");
    EXPECT_EQ(argv.substr(0, argv.find('\n')), "/bin/sh");
}

TEST_F(ProcessTest, OpenDescriptorsStayInTheParent)
{
    // Opened without O_CLOEXEC, so only StartProcess itself can keep it from the child.
    const int fd = ::open(dir.c_str(), O_RDONLY); // no close-on-exec
    ASSERT_GE(fd, 3);
    const fs::path out = dir / "fd.txt";
    int pid = 0;
    ASSERT_TRUE(StartProcess("/bin/sh",
                             {"-c", "if [ -e /proc/$$/fd/$1 ]; then echo open; else echo closed; fi > \"$0\"",
                              out.string(), std::to_string(fd)},
                             &pid));
    ASSERT_TRUE(WaitUntilReaped(pid));
    ::close(fd);
    EXPECT_EQ(ReadAll(out), "closed\n");
}

TEST_F(ProcessTest, OwnProcessGroupLeavesThisProgramsGroup)
{
    struct Case {
        ProcessGroup group;
        bool own;
    };
    // Inherit leaves the child in this program's group; Own makes the child lead a group whose id
    // is its own pid.
    for (const Case c : {Case{.group = ProcessGroup::Inherit, .own = false},
                         Case{.group = ProcessGroup::Own, .own = true}}) {
        SCOPED_TRACE(c.own);
        int pid = 0;
        ASSERT_TRUE(StartProcess("/bin/sleep", {"30"}, &pid, c.group));
        const pid_t group = ::getpgid(pid);
        // A signal to this program's group reaches the child only when it shares the group.
        EXPECT_EQ(group, c.own ? pid : ::getpgrp());
        ::kill(pid, SIGKILL);
        EXPECT_TRUE(WaitUntilReaped(pid));
    }
}
