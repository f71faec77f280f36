// The module's command set on the wire and the timing of its transmission.
#pragma once

#include <cstddef>

namespace module {

inline constexpr char kPrefix[] = "ORBEX";

// Fixed commands, complete lines with their LF.
inline constexpr char kFactoryDefaultLine[] = "ORBEXFF00\n";
inline constexpr char kShowSettingsLine[] = "ORBEXSS00\n";
inline constexpr char kShowCommandsLine[] = "ORBEXHH00\n";

// Slots of the command table, in the order a run sends them.
inline constexpr int kSlotPower = 0;
inline constexpr int kSlotChannel = 1;
inline constexpr int kSlotDataRate = 2;
inline constexpr int kSlotId = 3;
inline constexpr int kSlotDataLength = 4;
inline constexpr int kSlotBaud = 5;
inline constexpr int kSlotCount = 10;
inline constexpr std::size_t kSlotSize = 100; // bytes, terminator included

// Last valid list index of each selection.
inline constexpr unsigned kLastPowerIndex = 3;
inline constexpr unsigned kLastChannelIndex = 85;
inline constexpr unsigned kLastDataRateIndex = 1;
inline constexpr unsigned kLastDataLengthIndex = 25;
inline constexpr unsigned kLastBaudIndex = 8;
inline constexpr int kIdBytes = 2; // the ID is exactly two bytes in CP949

// Module defaults put into the selections by the fill-defaults button.
inline constexpr int kDefaultPowerIndex = 3;
inline constexpr int kDefaultChannelIndex = 0;
inline constexpr int kDefaultDataRateIndex = 0;
inline constexpr char kDefaultId[] = "RF";
inline constexpr int kDefaultDataLengthIndex = 0;
inline constexpr int kDefaultBaudIndex = 7;

// Pacing and the acknowledgement check.
inline constexpr int kCharPauseMs = 10;     // after every character written
inline constexpr int kCommandPauseMs = 500; // after every command of a configuration run
inline constexpr int kAckTimerId = 1001;
inline constexpr int kAckTimerMs = 1000;
inline constexpr char kAckToken[] = "MOD";
inline constexpr std::size_t kLineBufferSize = 100; // one command, its LF and the terminator

} // namespace module
