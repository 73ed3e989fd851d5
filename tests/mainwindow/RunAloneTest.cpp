// This program run on its own, without the environment ctest or scripts/test
// give it, still has what its tests need: no sound device and no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process's own environment, walked below to build the child's copy of it.
extern char** environ;

namespace
{

namespace fs = std::filesystem;

// Holds in every run: here the environment is the suite's own.
TEST(RunAlone, TheProgramHasTheSuiteEnvironment)
{
    // The child run below starts without both variables and still expects this test to pass, so in
    // that run they must be set from within the process itself.
    EXPECT_NE(std::getenv("SDL_AUDIODRIVER"), nullptr);
    EXPECT_NE(std::getenv("QT_QPA_PLATFORM"), nullptr);
}

TEST(RunAlone, WithoutTheSuiteEnvironmentTheAlarmSoundTestsStillPass)
{
    // mkdtemp fills in the six X's in place and creates the directory, returning nullptr when it
    // cannot.
    char pattern[] = "/tmp/hx-run-alone-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern, out = dir / "out";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind(prefix, 0) == 0 is a starts-with check: only the entries naming these two
        // variables are dropped; every other entry passes through.
        if (entry.rfind("SDL_AUDIODRIVER=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    // envp points into the strings held by env, so env must live until the spawn; the final
    // nullptr ends the list.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // /proc/self/exe names this test binary, so the child is the same program limited by the
    // filter to two tests.
    std::string program = fs::read_symlink("/proc/self/exe").string(),
                filter = "--gtest_filter=RunAlone.TheProgramHasTheSuiteEnvironment:MessagesTest."
                         "AlarmSoundRestartsAndReloadsWhilePlayingAndTheLinkLostFlagClearsAsItsSoundEnds";
    char* argv[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout is opened on the out file, then descriptor 2 is made a copy of it, so
    // both streams land in one file.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno; zero means the child started.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(failed, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(out);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The child's whole output is printed on failure, so a failing run shows what it said.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    for (const char* test :
         {"RunAlone.TheProgramHasTheSuiteEnvironment",
          "MessagesTest.AlarmSoundRestartsAndReloadsWhilePlayingAndTheLinkLostFlagClearsAsItsSoundEnds"})
        EXPECT_NE(said.find(std::string("[       OK ] ") + test), std::string::npos) << test << "\n" << said;
    fs::remove_all(dir);
}

} // namespace
