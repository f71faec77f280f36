// The command line's argument parsing: any argument words for configure, send and find. A word
// list is either refused with one usage line, or gives a request whose every value is one the
// program can act on: selections in their lists, an ID of two bytes without control bytes, line
// codes within their tables, a port that is a COM number from 1 to 254 or a path, a send line of
// at most 99 bytes and its LF, find rates from the rate table.
#include "cli/ConfigureCommand.h"
#include "cli/FindCommand.h"
#include "cli/SendCommand.h"
#include "cli/UsageError.h"
#include "fuzz/FuzzInput.h"
#include "module/ModuleCommands.h"
#include "serial/LineConfig.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

void CheckSelection(const ComboSelection& selection, unsigned lastIndex)
{
    // A choice is made with the item's text (two or more bytes) and its index; no choice is -1.
    if (selection.index == -1)
        return;
    if (selection.index < 0 || static_cast<unsigned>(selection.index) > lastIndex ||
        selection.textBytes < 2)
        fuzz::Fail("selection outside its list");
}

void CheckLine(const LineRequest& line)
{
    const PortSettings& s = line.settings;
    if (s.parity < 0 || s.parity > 4 || s.baud < 0 || s.baud >= int(g_baudRates.size()) ||
        s.dataBit < 0 || s.dataBit > 1 || s.stopBit < 0 || s.stopBit > 1 || s.flow < 0 ||
        s.flow > 3)
        fuzz::Fail("line code outside its table");
    if (line.devicePath.isEmpty() && (s.port < 0 || s.port > 253))
        fuzz::Fail("COM number outside 1-254");
}

void CheckId(const QByteArray& id)
{
    if (id.isEmpty())
        return;
    if (id.size() != module::kIdBytes)
        fuzz::Fail("ID that is not two bytes", id);
    if (std::any_of(id.begin(), id.end(), [](char c) { return uchar(c) < 0x20 || c == 0x7F; }))
        fuzz::Fail("ID with a control byte", id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "orbex-util";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    fuzz::Input input(data, size);
    const std::uint8_t which = input.Byte();
    const bool demo = which & 0x80;
    QStringList arguments{QStringLiteral("orbex-util")};
    for (const QByteArray& word : input.Rest().split('\0'))
        arguments << QString::fromUtf8(word);

    try {
        switch (which % 3) {
        case 0: {
            cli::ConfigureCommand command;
            if (!command.Parse(arguments, demo))
                break; // --help
            const cli::ConfigureRequest& request = command.Request();
            const ModuleSelections& s = request.selections;
            CheckSelection(s.power, module::kLastPowerIndex);
            CheckSelection(s.channel, module::kLastChannelIndex);
            CheckSelection(s.dataRate, module::kLastDataRateIndex);
            CheckSelection(s.dataLength, module::kLastDataLengthIndex);
            CheckSelection(s.baud, module::kLastBaudIndex);
            CheckId(s.id);
            CheckLine(request.line);
            break;
        }
        case 1: {
            cli::SendCommand command;
            if (!command.Parse(arguments, demo))
                break;
            const cli::SendRequest& request = command.Request();
            const QByteArray& line = request.line;
            if (line.size() < 2 || line.size() > cli::SendCommand::kMaxLineBytes + 1 ||
                !line.endsWith('\n'))
                fuzz::Fail("send line of the wrong length or without its LF", line);
            if (std::any_of(line.begin(), line.end() - 1,
                            [](char c) { return uchar(c) < 0x20 || c == 0x7F; }))
                fuzz::Fail("send line with a control byte", line);
            CheckLine(request.port);
            break;
        }
        default: {
            cli::FindCommand command;
            if (!command.Parse(arguments, demo))
                break;
            const cli::FindRequest& request = command.Request();
            for (const std::uint32_t rate : request.rates)
                if (std::find(g_baudRates.begin(), g_baudRates.end(), rate) == g_baudRates.end())
                    fuzz::Fail("find rate outside the rate table");
            for (const LineRequest& port : request.ports)
                CheckLine(port);
            break;
        }
        }
    } catch (const cli::UsageError& error) {
        const QString line = error.Line();
        if (line.isEmpty() || std::any_of(line.begin(), line.end(), [](QChar c) {
                return c.unicode() < 0x20 || c.unicode() == 0x7F;
            }))
            fuzz::Fail("usage error that is not one printable line", line.toUtf8());
    }
    return 0;
}
