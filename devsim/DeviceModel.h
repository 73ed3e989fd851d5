#pragma once
// The device model the simulator plays, by its name in "CtrlFile.ini" (the
// names of the client's device-type table), and how the command-11
// payloads of its key pad read in the log.
#include "devlink/DeviceProtocol.h"
#include "devsim/SimOptions.h"

#include <optional>
#include <string>

namespace devsim
{

// The row of model `name` (any letter case) in the device-type table: its place
// among the models of the control file; -1 when the file does not list it.
int DeviceModelRecord(const std::string& name, const std::string& controlFile);
// Sets the device type code and both channels' rows for model `name`, a model
// of the "CtrlFile.ini" beside the simulator. False for a name it does not list.
bool ApplyDeviceModel(const std::string& name, SimOptions& options);

// One line for the log: the payload's parts and, for the commands the client
// builds itself (pan-tilt-zoom control, the fixed function, digital zoom, the
// hot point), what it asks for.
std::string DescribeKeyPayload(const DeviceRequest& request);

// The ALARM key of the MPEG-2 recorders ("CtrlFile.ini": 05 FF C0 id rank 71
// with the remote event-trigger mode on, 70 with it off): the mode it asks for,
// which the device then reports in bit 0 of its frames. Nothing for any other key.
std::optional<bool> RemoteTriggerOf(const DeviceRequest& request);

} // namespace devsim
