// Ombrafon <hand-off file>: the stand-in of the intercom program. It takes the
// path the rendezvous opened: from its listen port it pings the other side's
// sender port, answers the pings that reach its own sender port, and ends once
// both ways have carried a few datagrams. Only the other side the file names
// counts; datagrams from anyone else are ignored. What it did goes to
// "<file>.log" once the file is taken (before that, and when no log can be
// made, to standard error), bounded, received text escaped.
#include "ombrafon/HandoffFile.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using namespace ombrafon;
using Clock = std::chrono::steady_clock;

constexpr int kWanted = 3; // pongs received and pings answered
constexpr auto kPingEvery = std::chrono::milliseconds(200);
constexpr auto kGiveUp = std::chrono::seconds(20); // the other side may still be asking its operator
constexpr auto kLinger = std::chrono::milliseconds(600);
constexpr size_t kLogBudget = 64 * 1024; // bytes of one run's lines, the last line aside
constexpr int kStrangersLogged = 3;      // the first datagrams from others, then only their count

FILE* g_log = stderr;
size_t g_logged = 0;

void LogLine(const std::string& text)
{
    std::fprintf(g_log, "%s\n", text.c_str());
    std::fflush(g_log);
}

// A line of the run, while the budget lasts; one line says when it ran out.
void Log(const std::string& text)
{
    if (g_logged >= kLogBudget) return;
    g_logged += text.size() + 1;
    LogLine(g_logged < kLogBudget ? text : "log full: the run's further lines are left out");
}

sockaddr_in Address(const Endpoint& e)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

Endpoint FromAddress(const sockaddr_in& a)
{
    return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

int Bind(const Endpoint& e)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Address(e);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool Send(int fd, const std::string& text, const sockaddr_in& to)
{
    return ::sendto(fd, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(text.size());
}

std::string Receive(int fd, sockaddr_in& from)
{
    char buf[128];
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 2) {
        std::fprintf(stderr, "usage: Ombrafon <hand-off file>\n");
        return 2;
    }
    const std::string path = argv[1];
    std::string why;
    // The log goes beside a file that was taken; a refused path gets nothing
    // new beside it, whatever folder it names.
    Handoff h;
    if (!ReadHandoff(path, h, why)) {
        Log("refused " + path + ": " + why);
        return 1;
    }
    const int logFd = OpenRegularFile(path + ".log", O_WRONLY | O_CREAT | O_APPEND, why);
    FILE* file = logFd >= 0 ? fdopen(logFd, "a") : nullptr;
    if (file) {
        g_log = file;
    } else {
        if (logFd >= 0) {
            ::close(logFd);
            why = "cannot write it";
        }
        Log("no log " + path + ".log: " + why + "; logging here");
    }
    const Side& own = h.Own();
    const Side& peer = h.Peer();
    Log("read " + path + ": role " + std::to_string(h.role) + (h.role == 1 ? " (calling)" : " (called)") +
        ", peer seen at " + Format(peer.seenSender) + "/" + std::to_string(peer.seenListen.port));

    const int sender = Bind(own.sender);
    const int listen = Bind(own.listen);
    if (sender < 0 || listen < 0) {
        Log(std::string("cannot bind ") + (sender < 0 ? Format(own.sender) : Format(own.listen)) + ": " +
            std::strerror(errno));
        return 1;
    }
    Log("bound sender " + Format(own.sender) + ", listen " + Format(own.listen));

    const sockaddr_in to = Address(peer.seenSender);
    int pings = 0, pongs = 0, answered = 0;
    long ignored = 0;
    // The other side pings from its listen port and answers from its sender port.
    const auto fromPeer = [&](const sockaddr_in& from, const Endpoint& expected) {
        if (FromAddress(from) == expected) return true;
        if (++ignored <= kStrangersLogged) Log("ignored a datagram from " + Format(FromAddress(from)));
        return false;
    };
    const Clock::time_point start = Clock::now();
    Clock::time_point nextPing = start, doneAt{};
    bool done = false;
    while (Clock::now() - start < kGiveUp && !(done && Clock::now() - doneAt >= kLinger)) {
        if (pongs < kWanted && Clock::now() >= nextPing) {
            ++pings;
            if (Send(listen, "OMBRAFON PING " + std::to_string(pings), to))
                Log("ping " + std::to_string(pings) + " sent to " + Format(peer.seenSender));
            nextPing = Clock::now() + kPingEvery;
        }
        pollfd p[2] = {{sender, POLLIN, 0}, {listen, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        sockaddr_in from{};
        if (p[0].revents & POLLIN) {
            const std::string text = Receive(sender, from);
            if (!text.empty() && fromPeer(from, peer.seenListen) && text.rfind("OMBRAFON PING ", 0) == 0) {
                const std::string n = text.substr(14);
                if (Send(sender, "OMBRAFON PONG " + n, from)) {
                    ++answered;
                    Log("ping " + Escaped(n) + " from " + Format(FromAddress(from)) + " answered");
                }
            }
        }
        if (p[1].revents & POLLIN) {
            const std::string text = Receive(listen, from);
            if (!text.empty() && fromPeer(from, peer.seenSender) && text.rfind("OMBRAFON PONG ", 0) == 0) {
                ++pongs;
                Log("pong " + Escaped(text.substr(14)) + " from " + Format(FromAddress(from)));
            }
        }
        if (!done && pongs >= kWanted && answered >= kWanted) {
            done = true;
            doneAt = Clock::now();
        }
    }
    ::close(sender);
    ::close(listen);
    LogLine((done ? "done: " : "gave up: ") + std::to_string(pongs) + " pongs received, " +
            std::to_string(answered) + " pings answered, " + std::to_string(ignored) +
            " datagrams from others ignored");
    return done ? 0 : 1;
}
