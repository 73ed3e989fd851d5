// intercom_called_client <device port> <user> <password>: the called client
// of the end-to-end intercom test, in a process of its own (the kernel object
// is one per program). It logs in, waits for a call, takes it (its question
// answered OK), starts the intercom program and reports on standard output:
// "ready", then "box <text>" for each box, "handoff <path>" and the
// stand-in's log as "ombrafon <line>" lines.
#include "intercom/IntercomClient.h"

#include "platform/MessageBox.h"

#include <csignal>
#include <cstdio>
#include <sstream>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 4) return 2;
    hx::MessageRecorder boxes; // every box answered, the question with OK
    intercomtest::IntercomClient client(static_cast<uint16_t>(std::atoi(argv[1])));
    if (!client.LogIn(argv[2], argv[3])) {
        std::printf("login failed\n");
        return 1;
    }
    client.Start();
    std::printf("ready\n");
    std::fflush(stdout);
    const std::string path = client.StartIntercomWhenAsked(std::chrono::seconds(40));
    for (std::string text : boxes.Texts()) {
        for (size_t at; (at = text.find('\n')) != std::string::npos;)
            text.replace(at, 1, "\\n");
        std::printf("box %s\n", text.c_str());
    }
    std::printf("handoff %s\n", path.c_str());
    std::fflush(stdout);
    if (path.empty()) return 1;
    std::istringstream log(intercomtest::OmbrafonLog(path, std::chrono::seconds(30)));
    for (std::string line; std::getline(log, line);)
        std::printf("ombrafon %s\n", line.c_str());
    std::printf("end\n");
    return 0;
}
