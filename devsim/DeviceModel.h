#pragma once
// The device model the simulator plays, by the name of its row in the
// device-type table (the names of "CtrlFile.ini"), and how the command-11
// payloads of its key pad read in the log.
#include "devlink/DeviceProtocol.h"
#include "devsim/SimOptions.h"

#include <string>

namespace devsim
{

// Sets the device type code and both channels' rows for model `name` (upper
// case, as the table holds it). False for a name the table does not have.
bool ApplyDeviceModel(const std::string& name, SimOptions& options);

// One line for the log: the payload's parts and, for the commands the client
// builds itself (pan-tilt-zoom control, the fixed function, digital zoom, the
// hot point), what it asks for.
std::string DescribeKeyPayload(const DeviceRequest& request);

} // namespace devsim
