// The one line that says why a port did not open, in words that lead to the fix; the
// window's serial layer and the command line print the same words.
#pragma once

#include <string>

enum class PortFailure { NoDevice, PermissionDenied, InUse, Other };

// How a refused open is told apart: an absent device, then whether this user may read and
// write it (a busy device and a lock held by another program are refused alike).
[[nodiscard]] PortFailure classifyOpenFailure(bool deviceMissing, bool permissionRefused,
                                              bool userMayReadWrite);

// "zr4620d: COM4 (/dev/ttyUSB0) did not open: Permission denied. ..." with what to do.
// group is the device's group (dialout on Debian), user the name to put in it.
[[nodiscard]] std::string portFailureText(int port, const std::string& device, PortFailure failure,
                                          const std::string& systemReason, const std::string& group,
                                          const std::string& user);
// The same line for another program ("zr4620d-cli"); port 0 for a device named by its path.
[[nodiscard]] std::string portFailureText(const std::string& program, int port,
                                          const std::string& device, PortFailure failure,
                                          const std::string& systemReason, const std::string& group,
                                          const std::string& user);
