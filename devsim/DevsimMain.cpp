// halvex-devsim: a device of the family on a loopback address, for the tests
// and the demo. It prints its accounts, then "listening 127.0.0.1:<port>" on
// standard output once it takes connections, and serves until "quit".
#include "devsim/CommandServer.h"
#include "devsim/ConfigDevice.h"
#include "devsim/ControlChannel.h"
#include "devsim/DeviceState.h"
#include "devsim/Endpoints.h"
#include "devsim/Intercom.h"
#include "devsim/SearchResponder.h"
#include "devsim/SimLog.h"
#include "devsim/SimOptions.h"
#include "devsim/SimSocket.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

// Self-pipe: the signal handler writes a byte to end 1 and the control loop watches end 0, so
// SIGTERM and SIGINT can end the loop while the handler only calls write.
int g_wakePipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    // The result is ignored; when the pipe is full, a wake-up byte is already waiting.
    [[maybe_unused]] const ssize_t n = write(g_wakePipe[1], &c, 1);
}

// Names for the four levels this printout knows; any other level prints as "other".
const char* LevelName(uint16_t level)
{
    switch (level) {
    case 0:
        return "supervisor";
    case 500:
        return "high user";
    case 550:
        return "normal user";
    case 600:
        return "guest";
    default:
        return "other";
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace devsim;
    // With SIGPIPE ignored, writing to a socket whose peer has gone returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    SimOptions o;
    bool help = false;
    std::string error;
    // Exit code 2 means a bad command line, 1 a failed start, and 0 follows help or quit.
    if (!ParseOptions(argc, argv, o, help, error)) {
        std::fprintf(stderr, "halvex-devsim: %s\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (help) {
        std::printf("%s\ncontrol lines (standard input or --control-port):\n%s", UsageText(),
                    ControlHelpText());
        return 0;
    }

    SimLog log;
    if (!log.Open(o.logPath)) {
        std::fprintf(stderr, "halvex-devsim: cannot open log %s\n", o.logPath.c_str());
        return 1;
    }
    uint16_t port = 0;
    const int listenFd = ListenTcp(o.listenAddress, o.listenPort, port, error);
    if (listenFd < 0) {
        std::fprintf(stderr, "halvex-devsim: %s\n", error.c_str());
        return 1;
    }
    int controlFd = -1;
    uint16_t controlPort = 0;
    if (o.controlPortGiven) {
        controlFd = ListenTcp(0x7F000001, o.controlPort, controlPort, error);
        if (controlFd < 0) {
            std::fprintf(stderr, "halvex-devsim: control port: %s\n", error.c_str());
            return 1;
        }
    }
    // The pipe must exist before the handlers are installed, because OnSignal writes to
    // g_wakePipe[1].
    if (pipe2(g_wakePipe, O_CLOEXEC) != 0) return 1;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    DeviceState state(o);
    for (const SimAccount& a : o.accounts) {
        const std::string life =
            a.lifeMinutes == 0xFFFFFFFF ? "unlimited" : std::to_string(a.lifeMinutes) + " min";
        // The default set is public; passwords given on the command line stay private.
        std::printf("account %s password %s level %u (%s) life-time %s\n", a.name.c_str(),
                    o.accountsGiven ? kMaskedPassword : a.password.c_str(), a.level, LevelName(a.level),
                    life.c_str());
    }
    const std::string endpoint = FormatEndpoint(o.listenAddress, port);
    ConfigDevice config(o, state, log);
    // The endpoint is handed to the configuration before the search responder, which is given the
    // same ConfigDevice, is started.
    config.SetEndpoint(o.listenAddress, port);
    SearchResponder search(state, log, config);
    if (o.search) {
        if (!search.Start(error)) {
            std::fprintf(stderr, "halvex-devsim: %s\n", error.c_str());
            return 1;
        }
        std::printf("search answers on udp port 7777\n");
    }
    if (controlFd >= 0) std::printf("control %s\n", FormatEndpoint(0x7F000001, controlPort).c_str());
    // Printed once the listener is bound; connections that arrive before the server thread starts
    // wait in the listen backlog. The flush makes the line visible at once to a process reading
    // the pipe.
    std::printf("listening %s\n", endpoint.c_str());
    std::fflush(stdout);

    char banner[160];
    std::snprintf(banner, sizeof banner,
                  "device type %u version %s standard %c picture %s at %g fps, %zu accounts", o.deviceType,
                  o.version.c_str(), o.videoStandard, FormatFrameSize(o.size).c_str(), o.fps,
                  o.accounts.size());
    log.Write("", std::string("listening ") + endpoint + ": " + banner);

    IntercomRendezvous intercom(state, log);
    if (!intercom.Start(o.listenAddress, port, error)) {
        std::fprintf(stderr, "halvex-devsim: %s\n", error.c_str());
        return 1;
    }
    Endpoints endpoints(state, log, config);
    endpoints.SetIntercom(&intercom);
    // Lets a reboot with a new address or port move the command listener through
    // Endpoints::MoveTo.
    config.SetMover(
        [&endpoints](uint32_t address, uint16_t newPort) { return endpoints.MoveTo(address, newPort); });
    if (!endpoints.Start(listenFd)) {
        std::fprintf(stderr, "halvex-devsim: no thread for the server\n");
        return 1;
    }
    ControlChannel control(state, log);
    // Blocks until a "quit" line or until a signal writes to the wake pipe.
    control.Run(controlFd, g_wakePipe[0]);

    // Command servers are stopped first, then the intercom and search, and the control listener is
    // closed last.
    endpoints.StopAll();
    intercom.Stop();
    search.Stop();
    if (controlFd >= 0) close(controlFd);
    log.Write("", "stopped");
    return 0;
}
