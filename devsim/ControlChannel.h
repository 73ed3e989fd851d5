#pragma once
// The control channel through which tests and the demo steer the device: one
// command a line, from standard input (answered on standard output) and from
// clients of an optional loopback control port (answered on their connection).
// Every line gets one answer line: "ok" or "error <why>".
#include "devsim/DeviceState.h"
#include "devsim/SimLog.h"

#include <string>

namespace devsim
{

class ControlChannel
{
public:
    ControlChannel(DeviceState& state, SimLog& log) : m_state(state), m_log(log) {}

    // Carries out one line; `quit` is set by "quit".
    std::string Execute(const std::string& line, bool& quit);

    // Serves standard input, the control listener (-1: none) and its clients
    // until "quit" or until `wakeFd` (a signal's pipe) becomes readable.
    void Run(int controlListenFd, int wakeFd);

private:
    DeviceState& m_state;
    SimLog& m_log;
};

const char* ControlHelpText();

} // namespace devsim
