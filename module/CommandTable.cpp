#include "module/CommandTable.h"

#include <cstdarg>
#include <cstdio>

void CommandTable::Clear()
{
    for (auto& line : lines)
        line.fill('\0');
}

void CommandTable::Format(int slot, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(lines[slot].data(), lines[slot].size(), format, args);
    va_end(args);
}
