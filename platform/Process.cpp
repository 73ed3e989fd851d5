#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hx
{

namespace
{

// RAII for the spawn attribute and file-action objects.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool attrOk = false;
    bool actionsOk = false;

    SpawnSetup()
    {
        attrOk = posix_spawnattr_init(&attr) == 0;
        actionsOk = posix_spawn_file_actions_init(&actions) == 0;
    }
    ~SpawnSetup()
    {
        if (attrOk) posix_spawnattr_destroy(&attr);
        if (actionsOk) posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Prepare(ProcessGroup group)
    {
        if (!attrOk || !actionsOk) return false;
        // The child starts clean: no signal blocked by the calling thread, and
        // SIGPIPE back to its default even though this program ignores it.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (posix_spawnattr_setsigmask(&attr, &none) != 0) return false;
        if (posix_spawnattr_setsigdefault(&attr, &defaults) != 0) return false;
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (group == ProcessGroup::Own) {
            if (posix_spawnattr_setpgroup(&attr, 0) != 0) return false; // 0: the child's own id
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        if (posix_spawnattr_setflags(&attr, flags) != 0) return false;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // The device sockets and files of this program stay out of the child.
        if (posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) return false;
#endif
        return true;
    }
};

void Reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

bool StartProcess(const std::string& program, const std::vector<std::string>& args, int* pidOut,
                  ProcessGroup group)
{
    if (pidOut) *pidOut = 0;
    if (program.empty()) return false;

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.Prepare(group)) return false;
    pid_t pid = 0;
    // glibc reports a failed exec (missing file, no permission) as the result here.
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0)
        return false;

    // The reaper owns nothing but the child's id, so it may outlive this call.
    try {
        std::thread(Reap, pid).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until this program ends.
    }
    if (pidOut) *pidOut = static_cast<int>(pid);
    return true;
}

} // namespace hx
