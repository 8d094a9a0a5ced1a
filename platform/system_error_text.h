#pragma once
// The reason a system call failed, for the operator: Russian for the errors a device, a lock
// file or a log file meets, else the system's text with the error's number. Each backend
// supplies its own.

#include <string>

namespace velmora::platform {

std::string SystemErrorText(int error);

}  // namespace velmora::platform
