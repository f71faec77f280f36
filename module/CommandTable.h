// Ten 100-byte command lines; a slot whose first byte is 0 is empty.
#pragma once

#include "module/ModuleCommands.h"

#include <array>

struct CommandTable {
    std::array<std::array<char, module::kSlotSize>, module::kSlotCount> lines{};

    void Clear();
    bool IsEmpty(int slot) const { return lines[slot][0] == '\0'; }
    const char* Text(int slot) const { return lines[slot].data(); }
    // Writes a formatted command into a slot; never past its 100 bytes.
    void Format(int slot, const char* format, ...) __attribute__((format(printf, 3, 4)));
};
