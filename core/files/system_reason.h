// The reason the system gives for a failed file call, in the words of strerror: the same
// text on Linux and, with the Win32 error mapped to its nearest errno, on Windows.
#pragma once

#include <string>

[[nodiscard]] std::string systemReason(int errnoValue);

#ifdef _WIN32
// GetLastError()'s code: a full disk reads "No space left on device" as on Linux; a code
// without an errno of its own keeps the system's message.
[[nodiscard]] std::string win32Reason(unsigned long code);
#endif
