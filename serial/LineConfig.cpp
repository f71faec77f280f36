#include "serial/LineConfig.h"

#include "serial/PortMap.h"
#include "serial/SerialConstants.h"

#include <cstring>

namespace {

// The table entry at code, or the entry at the field's default code when code is out of range.
template <class Table> auto Lookup(const Table& table, std::int32_t code, std::int32_t defaultCode)
{
    const bool inRange = code >= 0 && static_cast<std::size_t>(code) < table.size();
    return table[static_cast<std::size_t>(inRange ? code : defaultCode)];
}

} // namespace

LineConfig* MakeLineConfig(const PortSettings& settings, LineConfig* config)
{
    const PortSettings defaults;
    std::memset(config, 0, sizeof(*config));
    config->byByteSize =
        static_cast<std::uint8_t>(Lookup(g_dataBits, settings.dataBit, defaults.dataBit) & 0xFF);
    config->byFlow = Lookup(g_flowBits, settings.flow, defaults.flow);
    config->byParity = settings.parity >= 0 && settings.parity <= 0xFF
                           ? static_cast<std::uint8_t>(settings.parity)
                           : serial::kInvalidParity;
    config->byStopBits = Lookup(g_stopBits, settings.stopBit, defaults.stopBit);
    const std::int64_t comNumber = std::int64_t{settings.port} + 1;
    config->byPort = comNumber >= 1 && comNumber <= PortMap::kMaxComNumber
                         ? static_cast<std::uint8_t>(comNumber)
                         : serial::kNoPort;
    config->dwBaudRate = Lookup(g_baudRates, settings.baud, defaults.baud);
    return config;
}
