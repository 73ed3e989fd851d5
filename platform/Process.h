#pragma once
// Starting other programs: an argument vector, never a shell. The child is
// reaped when it ends, so none is left as a zombie.
#include <string>
#include <vector>

namespace hx
{

// Own: the child leads a new process group, so a signal to this program's
// group (a Ctrl+C in its terminal, a kill of the group) does not reach it.
enum class ProcessGroup { Inherit, Own };

// Starts `program` (a path; no search of PATH) with `args` as argv[1..], each one
// argument whatever it holds. False when the program cannot be started (missing,
// not executable). `pidOut` receives the child's id, or 0 on failure.
bool StartProcess(const std::string& program, const std::vector<std::string>& args, int* pidOut = nullptr,
                  ProcessGroup group = ProcessGroup::Inherit);

} // namespace hx
