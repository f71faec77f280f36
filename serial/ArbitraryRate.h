// The kernel's arbitrary-rate interface (termios2), kept apart because its header cannot meet
// <termios.h> in one translation unit.
#pragma once

#include <cstdint>

namespace arbitrary_rate {

// Sets both directions of fd to bitsPerSecond, changing nothing else.
bool Set(int fd, std::uint32_t bitsPerSecond);
// The output rate of fd in bit/s; false when the kernel cannot tell.
bool Get(int fd, std::uint32_t& bitsPerSecond);

} // namespace arbitrary_rate
