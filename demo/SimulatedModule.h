// A simulated ORBEX module in configuration mode: fed the bytes the program sends, it returns the
// bytes the module answers. Pure logic, no I/O, so any transport (the demo port, a test) can drive
// it.
//
// What it answers (every reply line ends with CR LF):
//   - A line is the bytes up to an LF, any chunking. CRs are dropped wherever they stand, so the
//     terminal's LF CR for Return ends a line too. An empty line gets no answer.
//   - Every other line gets one answer line that begins with "MOD", so the program sees that the
//     module heard it; the word after "MOD" says what became of it:
//       ORBEXPW03 (a setting within range)  -> "MOD OK PW03"          the setting is kept
//       ORBEXFF00                           -> "MOD OK FF00"          the defaults are restored
//       ORBEXSS00                           -> "MOD SS PW03 CH00 DR00 IDRF LL01 BD07"
//       ORBEXHH00                           -> "MOD HH00 COMMANDS", then one line per command
//       ORBEXPW07 (a code, a bad parameter) -> "MOD ERR PW07"         nothing changes
//       anything else                       -> "MOD ERR UNKNOWN"      nothing changes
//   - Ranges: PW 00-03, CH 00-85, DR 00-01, LL 01-26, BD 00-08, two decimal digits each; ID takes
//     two printable ASCII characters or one CP949 double-byte character; FF, SS and HH take 00.
//   - Garbage is never echoed: a rejected parameter is shown only when both of its bytes are
//     printable ASCII, else as "??". A line with a NUL or another control byte is rejected whole.
//   - A line longer than kMaxLineBytes is not kept: the bytes past the limit are dropped until its
//     LF, which is answered "MOD ERR LONG LINE". Memory stays bounded whatever arrives.
//   - The module's UART has a rate of its own (115,200 bit/s unless set). Bytes sent at another
//     rate reach it as noise: it makes nothing of them and what it sends back is noise too, a few
//     bytes, never "MOD".
#pragma once

#include <QByteArray>
#include <cstdint>

class SimulatedModule {
public:
    // Longest line kept; every valid command is nine bytes.
    static constexpr qsizetype kMaxLineBytes = 64;

    // The six settings as the module holds them, each as its two parameter bytes.
    struct Settings {
        QByteArray power, channel, dataRate, id, dataLength, baud;

        friend bool operator==(const Settings&, const Settings&) = default;
    };
    // The module's defaults: PW03 CH00 DR00 IDRF LL01 BD07.
    static Settings Defaults();

    static constexpr std::uint32_t kDefaultUartRate = 115200; // bit/s

    // Takes received bytes and returns the answers to every line they complete.
    QByteArray Feed(const QByteArray& bytes);
    // Bytes sent at lineRate (0 when the sender's rate is unknown, taken as the module's own):
    // at the module's rate as Feed; at another rate a line in progress is lost and the answer
    // is noise.
    QByteArray Receive(const QByteArray& bytes, std::uint32_t lineRate);

    void SetUartRate(std::uint32_t bitsPerSecond) { m_uartRate = bitsPerSecond; }
    std::uint32_t UartRate() const { return m_uartRate; }

    const Settings& settings() const { return m_settings; }
    // Bytes of an unfinished line held so far (at most kMaxLineBytes).
    qsizetype pendingBytes() const { return m_line.size(); }

private:
    QByteArray Answer(const QByteArray& line);
    QByteArray Apply(const QByteArray& code, const QByteArray& parameter);
    QByteArray CurrentSettings() const;
    static QByteArray CommandList();

    Settings m_settings = Defaults();
    std::uint32_t m_uartRate = kDefaultUartRate;
    std::uint32_t m_noisePhase = 0;
    QByteArray m_line;
    bool m_overlong = false;
};
