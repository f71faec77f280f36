/*
 * Plays the module's side of a configuration session. Receive first checks the sender's line rate:
 * at the module's own rate the bytes go to Feed, and at any other rate they are answered with
 * noise. Feed splits the bytes into lines, Answer checks each line's shape, and Apply acts on its
 * two-byte code and two-byte parameter. Reply gives every answer the ack token in front and CR LF
 * at the end. The state that lasts across calls is the six settings, the unfinished line with its
 * overlong flag, and the noise phase.
 */
#include "demo/SimulatedModule.h"

#include "module/ModuleCommands.h"

#include <array>
#include <cctype>

namespace {

constexpr char kEndOfLine[] = "\r\n";
// The spaces on both sides put a gap after the ack token and before the code, as in " OK PW03".
constexpr char kOk[] = " OK ";
constexpr char kError[] = " ERR ";
constexpr char kUnknown[] = "UNKNOWN";
constexpr char kLongLine[] = "LONG LINE";
// The only parameter that FF, SS and HH accept.
constexpr char kFixedParameter[] = "00";

// A command whose parameter is two decimal digits within a range.
struct NumericCommand {
    const char* code;
    int first;
    int last;
};

// LL's parameter counts from 1 and is its index plus one, so its range is shifted up by one;
// Defaults adds the same one.
constexpr std::array<NumericCommand, 5> kNumericCommands{{
    {"PW", 0, int(module::kLastPowerIndex)},
    {"CH", 0, int(module::kLastChannelIndex)},
    {"DR", 0, int(module::kLastDataRateIndex)},
    {"LL", 1, int(module::kLastDataLengthIndex) + 1},
    {"BD", 0, int(module::kLastBaudIndex)},
}};

// char may be signed, so bytes from 0x80 up are negative here and fail the first test.
bool IsPrintableAscii(char c)
{
    return c >= 0x20 && c < 0x7f;
}

bool IsPrintableAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (!IsPrintableAscii(c))
            return false;
    return true;
}

// The cast to unsigned keeps high CP949 bytes from counting as control bytes; only 0x00-0x1F and
// DEL do.
bool HasControlByte(const QByteArray& bytes)
{
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

// -1 unless both bytes are decimal digits.
int TwoDigitValue(const QByteArray& parameter)
{
    if (parameter.size() != 2 || !std::isdigit(static_cast<unsigned char>(parameter[0])) ||
        !std::isdigit(static_cast<unsigned char>(parameter[1])))
        return -1;
    // The -1 for a non-digit falls below the first value of every range, so Apply's range test
    // refuses it, e.g. "PWx1".
    return (parameter[0] - '0') * 10 + (parameter[1] - '0');
}

// Two printable ASCII characters, or one CP949 double-byte character (lead 0x81-0xFE, trail
// 0x41-0x5A, 0x61-0x7A or 0x81-0xFE): what the ID box can produce, and nothing a terminal
// would choke on when the ID is shown back.
bool IsValidId(const QByteArray& id)
{
    // The ASCII test comes first; a pair that fails it passes only as one lead byte and one trail
    // byte in the ranges above.
    if (id.size() != 2)
        return false;
    if (IsPrintableAscii(id))
        return true;
    const auto lead = static_cast<unsigned char>(id[0]);
    const auto trail = static_cast<unsigned char>(id[1]);
    const bool leadOk = lead >= 0x81 && lead <= 0xfe;
    const bool trailOk = (trail >= 0x41 && trail <= 0x5a) || (trail >= 0x61 && trail <= 0x7a) ||
                         (trail >= 0x81 && trail <= 0xfe);
    return leadOk && trailOk;
}

QByteArray TwoDigits(int value)
{
    // Pads on the left, e.g. 7 becomes "07" and 26 stays "26".
    return QByteArray::number(value).rightJustified(2, '0');
}

QByteArray Reply(const QByteArray& text)
{
    return QByteArray(module::kAckToken) + text + kEndOfLine;
}

} // namespace

SimulatedModule::Settings SimulatedModule::Defaults()
{
    Settings defaults;
    defaults.power = TwoDigits(module::kDefaultPowerIndex);
    defaults.channel = TwoDigits(module::kDefaultChannelIndex);
    defaults.dataRate = TwoDigits(module::kDefaultDataRateIndex);
    defaults.id = module::kDefaultId;
    defaults.dataLength = TwoDigits(module::kDefaultDataLengthIndex + 1);
    defaults.baud = TwoDigits(module::kDefaultBaudIndex);
    return defaults;
}

QByteArray SimulatedModule::Feed(const QByteArray& bytes)
{
    QByteArray replies;
    for (const char c : bytes) {
        // A CR anywhere is skipped, so "PW\r03\n" reads as "PW03" and the CR of LF CR touches
        // nothing.
        if (c == '\r')
            continue;
        if (c == '\n') {
            // A line that went past the limit is answered with the long-line error and never
            // parsed, whatever it held.
            replies += m_overlong ? Reply(QByteArray(kError) + kLongLine) : Answer(m_line);
            m_line.clear();
            m_overlong = false;
        } else if (m_overlong) {
            continue;
        } else if (m_line.size() == kMaxLineBytes) {
            m_overlong = true;
            m_line.clear();
        } else {
            m_line.append(c);
        }
    }
    return replies;
}

QByteArray SimulatedModule::Receive(const QByteArray& bytes, std::uint32_t lineRate)
{
    // A rate of 0 counts as a match, so a sender whose rate cannot be read is always understood.
    if (lineRate == 0 || lineRate == m_uartRate)
        return Feed(bytes);
    // Mis-timed bits: whatever line was under way is garbled, and the UART's own output is
    // framed at its own rate, which the other side reads as a byte or so per few it sends.
    m_line.clear();
    m_overlong = false;
    static constexpr unsigned char kNoise[] = {0xF0, 0x8C, 0x00, 0xFE, 0x3C, 0xE6, 0x18, 0x9F};
    QByteArray noise;
    // One noise byte per four bytes received, rounded up: 9 bytes give 3 and 1 byte gives 1. The
    // phase carries over between calls, and since the table has 8 entries, which divides 2^32, the
    // cycle runs on unbroken when the counter wraps.
    for (qsizetype i = 0; i < (bytes.size() + 3) / 4; ++i)
        noise += static_cast<char>(kNoise[m_noisePhase++ % sizeof kNoise]);
    return noise;
}

QByteArray SimulatedModule::Answer(const QByteArray& line)
{
    static const QByteArray kPrefix(module::kPrefix);
    // A bare LF or CR LF gets no answer at all.
    if (line.isEmpty())
        return {};
    // A line must be the prefix plus two code bytes and two parameter bytes; a wrong length or any
    // control byte draws the same UNKNOWN as an unknown code.
    if (line.size() != kPrefix.size() + 4 || !line.startsWith(kPrefix) || HasControlByte(line))
        return Reply(QByteArray(kError) + kUnknown);
    return Apply(line.mid(kPrefix.size(), 2), line.mid(kPrefix.size() + 2, 2));
}

QByteArray SimulatedModule::Apply(const QByteArray& code, const QByteArray& parameter)
{
    const QByteArray shown = IsPrintableAscii(parameter) ? parameter : QByteArray("??");
    // Both answers are built ahead; each branch below returns one of them.
    QByteArray ok = Reply(kOk + code + parameter);
    QByteArray refused = Reply(kError + code + shown);

    for (const NumericCommand& command : kNumericCommands) {
        if (code != command.code)
            continue;
        const int value = TwoDigitValue(parameter);
        if (value < command.first || value > command.last)
            return refused;
        // The loop stops here only for a code in the table, so the last branch is BD. A new
        // numeric command needs an entry in the table and a branch here.
        QByteArray* setting = code == "PW"   ? &m_settings.power
                              : code == "CH" ? &m_settings.channel
                              : code == "DR" ? &m_settings.dataRate
                              : code == "LL" ? &m_settings.dataLength
                                             : &m_settings.baud;
        *setting = parameter;
        return ok;
    }
    if (code == "ID") {
        if (!IsValidId(parameter))
            return refused;
        m_settings.id = parameter;
        return ok;
    }
    // Only FF changes anything: it restores all six settings, the ID and baud among them. SS and
    // HH just report.
    if (code == "FF" || code == "SS" || code == "HH") {
        if (parameter != kFixedParameter)
            return refused;
        if (code == "FF") {
            m_settings = Defaults();
            return ok;
        }
        return code == "SS" ? CurrentSettings() : CommandList();
    }
    // A well-formed line with a code not known here is answered as if it were malformed.
    return Reply(QByteArray(kError) + kUnknown);
}

QByteArray SimulatedModule::CurrentSettings() const
{
    // The ID's bytes go out as they are held, which may be one CP949 character; the defaults give
    // the SS line shown in the header.
    return Reply(" SS PW" + m_settings.power + " CH" + m_settings.channel + " DR" +
                 m_settings.dataRate + " ID" + m_settings.id + " LL" + m_settings.dataLength +
                 " BD" + m_settings.baud);
}

QByteArray SimulatedModule::CommandList()
{
    // Only the first line carries the ack token; each command line after it ends with CR LF of its
    // own.
    return Reply(" HH00 COMMANDS") + QByteArray("ORBEXPWnn  RF output power    00-03\r\n"
                                                "ORBEXCHnn  RF channel         00-85\r\n"
                                                "ORBEXDRnn  RF data rate       00-01\r\n"
                                                "ORBEXIDxx  ID                 two characters\r\n"
                                                "ORBEXLLnn  RF data length     01-26\r\n"
                                                "ORBEXBDnn  UART baud rate     00-08\r\n"
                                                "ORBEXFF00  factory defaults\r\n"
                                                "ORBEXSS00  current settings\r\n"
                                                "ORBEXHH00  this list\r\n");
}
