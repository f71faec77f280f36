// From the six PortSettings codes to the packed LineConfig, and from a LineConfig to the termios
// state the device is asked for, with the rule that decides whether the device took it.
#include "serial/LineAttributes.h"
#include "serial/LineConfig.h"
#include "serial/SerialConstants.h"

#include <QTest>
#include <climits>
#include <cstring>

// Tests two steps: MakeLineConfig turns the six PortSettings codes into a packed LineConfig, and
// LineAttributes::FromConfig lays a LineConfig over a device's existing termios state. RefusedBy
// and AcceptedAs then compare the requested state with what the device reports back. The helpers
// in the anonymous namespace build each case from defaults, so a row differs only in the fields it
// names. The macro lets PortSettings be a QTest data column.
Q_DECLARE_METATYPE(PortSettings)

using namespace serial;

namespace {

// byPort, byByteSize, byFlow, byParity, byStopBits, dwBaudRate.
using Packed = QList<quint32>;

// Lists the fields in the order the Packed comment gives, leaving out byReserved, which
// makeLineConfig checks on its own. The rate is cast so that every entry has the same type.
Packed Fields(const LineConfig& c)
{
    return {c.byPort, c.byByteSize, c.byFlow, c.byParity, c.byStopBits, quint32(c.dwBaudRate)};
}

// Starts from a default PortSettings and changes one int32 member through a pointer-to-member.
// With(&PortSettings::port, 4) therefore keeps the default baud, bits, parity, stop and flow.
PortSettings With(std::int32_t PortSettings::*field, int value)
{
    PortSettings settings;
    settings.*field = value;
    return settings;
}

// Value-initialised, so byReserved and any padding start at zero. The 9600 default matches
// Cooked's rate, which lets termiosFromConfig check that the rate comes through unchanged.
LineConfig Config(std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits,
                  std::uint8_t flow, std::uint32_t rate = 9600)
{
    LineConfig config{};
    config.byPort = 1;
    config.byByteSize = byteSize;
    config.byParity = parity;
    config.byStopBits = stopBits;
    config.byFlow = flow;
    config.dwBaudRate = rate;
    return config;
}

// A device's state before the program touches it: cooked, echoing, 9,600 bit/s.
LineAttributes Cooked()
{
    // Sets flags FromConfig must clear (ICRNL, IXON, ICANON, ECHO, OPOST, CS7 with PARENB,
    // CRTSCTS) next to ones it must keep (HUPCL, ONLCR, VINTR, VEOF). A test that only looked at a
    // zeroed termios could not tell the two kinds apart.
    LineAttributes a;
    a.tio.c_iflag = ICRNL | IXON | IXANY | BRKINT | IGNPAR;
    a.tio.c_oflag = OPOST | ONLCR;
    a.tio.c_cflag = CS7 | PARENB | CREAD | HUPCL | CRTSCTS;
    a.tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN | ECHOE;
    a.tio.c_cc[VINTR] = 3;
    a.tio.c_cc[VEOF] = 4;
    a.tio.c_cc[VSTART] = 1;
    a.tio.c_cc[VSTOP] = 2;
    a.tio.c_cc[VMIN] = 5;
    a.rate = 9600;
    return a;
}

} // namespace

class TestLineConfig : public QObject {
    Q_OBJECT
private slots:
    void makeLineConfig_data();
    void makeLineConfig();
    void makeLineConfigClearsTheRecord();

    void termiosFromConfig_data();
    void termiosFromConfig();
    void impossibleCodesAreRefused_data();
    void impossibleCodesAreRefused();
    void otherSettingsStayAsTheDeviceHadThem();
    void readBack_data();
    void readBack();
};

void TestLineConfig::makeLineConfig_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<Packed>("expected");

    QTest::newRow("defaults: COM1 115,200 8N1") << PortSettings{} << Packed{1, 8, 0, 0, 0, 115200};
    QTest::newRow("port 4 is COM5")
        << With(&PortSettings::port, 4) << Packed{5, 8, 0, 0, 0, 115200};
    QTest::newRow("port 11 is COM12")
        << With(&PortSettings::port, 11) << Packed{12, 8, 0, 0, 0, 115200};
    QTest::newRow("port 253 is COM254, the last")
        << With(&PortSettings::port, 253) << Packed{254, 8, 0, 0, 0, 115200};
    // The port code is zero-based, so COM number = port + 1, valid from 0 to 253. Anything outside
    // that range gives 0. For 256 a plain byte cast of 257 would give 1 (COM1), which is why the
    // next row exists.
    QTest::newRow("port 254: COM255 cannot be named")
        << With(&PortSettings::port, 254) << Packed{0, 8, 0, 0, 0, 115200};
    QTest::newRow("port 256 does not wrap to COM1")
        << With(&PortSettings::port, 256) << Packed{0, 8, 0, 0, 0, 115200};
    QTest::newRow("port INT_MAX") << With(&PortSettings::port, INT_MAX)
                                  << Packed{0, 8, 0, 0, 0, 115200};
    QTest::newRow("negative port")
        << With(&PortSettings::port, -1) << Packed{0, 8, 0, 0, 0, 115200};

    // Baud codes index a rate table (0→1,200, 4→14,400, 7→56,000, 8→57,600, 10→230,400). Codes 11,
    // INT_MAX and -1 fall back to 115,200.
    QTest::newRow("baud 0 is 1,200") << With(&PortSettings::baud, 0) << Packed{1, 8, 0, 0, 0, 1200};
    QTest::newRow("baud 4 is 14,400")
        << With(&PortSettings::baud, 4) << Packed{1, 8, 0, 0, 0, 14400};
    QTest::newRow("baud 7 is 56,000")
        << With(&PortSettings::baud, 7) << Packed{1, 8, 0, 0, 0, 56000};
    QTest::newRow("baud 8 is 57,600")
        << With(&PortSettings::baud, 8) << Packed{1, 8, 0, 0, 0, 57600};
    QTest::newRow("baud 10 is 230,400")
        << With(&PortSettings::baud, 10) << Packed{1, 8, 0, 0, 0, 230400};
    QTest::newRow("baud 11 takes the default")
        << With(&PortSettings::baud, 11) << Packed{1, 8, 0, 0, 0, 115200};
    QTest::newRow("baud INT_MAX takes the default")
        << With(&PortSettings::baud, INT_MAX) << Packed{1, 8, 0, 0, 0, 115200};
    QTest::newRow("baud -1 takes the default")
        << With(&PortSettings::baud, -1) << Packed{1, 8, 0, 0, 0, 115200};

    QTest::newRow("dataBit 0 is 7 bits")
        << With(&PortSettings::dataBit, 0) << Packed{1, 7, 0, 0, 0, 115200};
    QTest::newRow("dataBit 2 takes the default")
        << With(&PortSettings::dataBit, 2) << Packed{1, 8, 0, 0, 0, 115200};

    // Code 1 in the LineConfig stop field means one and a half stop bits, which FromConfig
    // refuses. A request for a second stop bit is therefore packed as 2.
    QTest::newRow("stopBit 1 is code 2, never 1")
        << With(&PortSettings::stopBit, 1) << Packed{1, 8, 0, 0, 2, 115200};
    QTest::newRow("stopBit 2 takes the default")
        << With(&PortSettings::stopBit, 2) << Packed{1, 8, 0, 0, 0, 115200};

    QTest::newRow("flow 1 DTR/DSR")
        << With(&PortSettings::flow, 1) << Packed{1, 8, 1, 0, 0, 115200};
    QTest::newRow("flow 2 RTS/CTS")
        << With(&PortSettings::flow, 2) << Packed{1, 8, 2, 0, 0, 115200};
    // byFlow is a bit set: 1 DTR/DSR, 2 RTS/CTS, 4 XON/XOFF. Settings code 3 becomes 4, and the
    // row with flow 7 in termiosFromConfig_data combines all three.
    QTest::newRow("flow 3 XON/XOFF is bit 4")
        << With(&PortSettings::flow, 3) << Packed{1, 8, 4, 0, 0, 115200};
    QTest::newRow("flow 4 takes the default")
        << With(&PortSettings::flow, 4) << Packed{1, 8, 0, 0, 0, 115200};

    QTest::newRow("parity 2 even, passed on")
        << With(&PortSettings::parity, 2) << Packed{1, 8, 0, 2, 0, 115200};
    QTest::newRow("parity 4 space, passed on")
        << With(&PortSettings::parity, 4) << Packed{1, 8, 0, 4, 0, 115200};
    QTest::newRow("parity 7 passed on, for the device to refuse")
        << With(&PortSettings::parity, 7) << Packed{1, 8, 0, 7, 0, 115200};
    // Parity is passed through but clamped to a byte. 257 becomes 255 rather than 257 & 0xFF = 1,
    // which would be odd parity.
    QTest::newRow("parity 257 does not wrap to odd")
        << With(&PortSettings::parity, 257) << Packed{1, 8, 0, 255, 0, 115200};
}

void TestLineConfig::makeLineConfig()
{
    QFETCH(PortSettings, settings);
    QFETCH(Packed, expected);
    LineConfig config;
    // Filling with 0xAA shows any field MakeLineConfig leaves unwritten. The reserved byte must
    // still end at 0, and the return value must be the same pointer that was passed in.
    std::memset(&config, 0xAA, sizeof config);
    QCOMPARE(MakeLineConfig(settings, &config), &config);
    QCOMPARE(Fields(config), expected);
    QCOMPARE(int(config.byReserved), 0);
}

void TestLineConfig::makeLineConfigClearsTheRecord()
{
    // Field order and widths, byte for byte: port, reserved, size, flow, parity, stop, rate.
    LineConfig config;
    std::memset(&config, 0xAA, sizeof config);
    PortSettings settings{2, 1, 3, 0, 1, 2};
    MakeLineConfig(settings, &config);
    unsigned char bytes[sizeof(LineConfig)];
    std::memcpy(bytes, &config, sizeof bytes);
    // Port 2 becomes 3 at byte 0, then come the reserved zero, size 7, flow 2, parity 1 and stop
    // 2. The rate is 0x2580 = 9,600, low byte first. QByteArray equality also compares lengths, so
    // this fails unless sizeof(LineConfig) is 10.
    const unsigned char expected[] = {3, 0, 7, 2, 1, 2, 0x80, 0x25, 0, 0}; // 9,600 little-endian
    QCOMPARE(QByteArray(reinterpret_cast<char*>(bytes), sizeof bytes),
             QByteArray(reinterpret_cast<const char*>(expected), sizeof expected));
}

void TestLineConfig::termiosFromConfig_data()
{
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");
    QTest::addColumn<uint>("cflag");
    QTest::addColumn<uint>("iflag");

    // Input parity checking stays off whatever the parity: a byte with a line error must reach
    // the pane as it came, not as NUL.
    const uint base = CLOCAL | CREAD;
    QTest::newRow("8N1, no flow") << 8 << 0 << 0 << 0 << (base | CS8) << 0u;
    QTest::newRow("7 bits") << 7 << 0 << 0 << 0 << (base | CS7) << 0u;
    QTest::newRow("odd parity, not checked")
        << 8 << 1 << 0 << 0 << (base | CS8 | PARENB | PARODD) << 0u;
    QTest::newRow("even parity, not checked") << 8 << 2 << 0 << 0 << (base | CS8 | PARENB) << 0u;
    QTest::newRow("mark parity, not checked")
        << 8 << 3 << 0 << 0 << (base | CS8 | PARENB | CMSPAR | PARODD) << 0u;
    QTest::newRow("space parity, not checked")
        << 8 << 4 << 0 << 0 << (base | CS8 | PARENB | CMSPAR) << 0u;
    QTest::newRow("two stop bits") << 8 << 0 << 2 << 0 << (base | CS8 | CSTOPB) << 0u;
    // DTR/DSR sets no termios bit, because the kernel offers none for it. Flow 7 therefore gives
    // only CRTSCTS plus IXON|IXOFF, never IXANY.
    QTest::newRow("DTR/DSR: no kernel flow bits") << 8 << 0 << 0 << 1 << (base | CS8) << 0u;
    QTest::newRow("RTS/CTS") << 8 << 0 << 0 << 2 << (base | CS8 | CRTSCTS) << 0u;
    QTest::newRow("XON/XOFF") << 8 << 0 << 0 << 4 << (base | CS8) << uint(IXON | IXOFF);
    QTest::newRow("all three flow bits")
        << 8 << 0 << 0 << 7 << (base | CS8 | CRTSCTS) << uint(IXON | IXOFF);
}

void TestLineConfig::termiosFromConfig()
{
    QFETCH(int, byteSize);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, flow);
    QFETCH(uint, cflag);
    QFETCH(uint, iflag);
    const auto next =
        LineAttributes::FromConfig(Cooked(), Config(std::uint8_t(byteSize), std::uint8_t(parity),
                                                    std::uint8_t(stopBits), std::uint8_t(flow)));
    QVERIFY(next);
    // Only the cflag bits FromConfig decides are compared, since bits like HUPCL are carried over
    // from Cooked. CLOCAL and CREAD are expected in every row. c_iflag is compared whole, so
    // Cooked's ICRNL, IXANY, BRKINT and IGNPAR must all be gone.
    const tcflag_t owned = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CLOCAL | CREAD;
    QCOMPARE(uint(next->tio.c_cflag & owned), cflag);
    QCOMPARE(uint(next->tio.c_iflag), iflag); // binary: no translation, no stripping
    QCOMPARE(uint(next->tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN | ECHONL)), 0u);
    QCOMPARE(uint(next->tio.c_oflag & OPOST), 0u);
    // The start and stop characters come from the program's constants, not from Cooked's 1 and 2.
    QCOMPARE(int(next->tio.c_cc[VSTART]), int(kXonChar));
    QCOMPARE(int(next->tio.c_cc[VSTOP]), int(kXoffChar));
    QCOMPARE(next->rate, 9600u);
}

void TestLineConfig::impossibleCodesAreRefused_data()
{
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<uint>("rate");
    // Each row must make FromConfig return an empty result: parity codes above 4, stop codes 1 and
    // 3, nine data bits, or a zero rate. Flow is fixed at 0 by the test.
    QTest::newRow("parity code 5") << 8 << 5 << 0 << 9600u;
    QTest::newRow("parity code 255") << 8 << 255 << 0 << 9600u;
    QTest::newRow("one and a half stop bits") << 8 << 0 << 1 << 9600u;
    QTest::newRow("stop bits code 3") << 8 << 0 << 3 << 9600u;
    QTest::newRow("9 data bits") << 9 << 0 << 0 << 9600u;
    QTest::newRow("rate 0") << 8 << 0 << 0 << 0u;
}

void TestLineConfig::impossibleCodesAreRefused()
{
    QFETCH(int, byteSize);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(uint, rate);
    QVERIFY(
        !LineAttributes::FromConfig(Cooked(), Config(std::uint8_t(byteSize), std::uint8_t(parity),
                                                     std::uint8_t(stopBits), 0, rate)));
}

void TestLineConfig::otherSettingsStayAsTheDeviceHadThem()
{
    const auto next = LineAttributes::FromConfig(Cooked(), Config(8, 0, 0, 0));
    QVERIFY(next);
    // Settings outside what FromConfig owns survive from the cooked state: the hang-up-on-close
    // bit and the interrupt and end-of-file characters.
    QVERIFY(next->tio.c_cflag & HUPCL);
    QCOMPARE(int(next->tio.c_cc[VINTR]), 3);
    QCOMPARE(int(next->tio.c_cc[VEOF]), 4);
    QVERIFY(next->tio.c_oflag & ONLCR); // kept, and without OPOST it does nothing
}

void TestLineConfig::readBack_data()
{
    using Refused = LineAttributes::Refused;
    QTest::addColumn<uint>("cflagDropped");
    QTest::addColumn<uint>("cflagAdded");
    QTest::addColumn<uint>("iflagAdded");
    QTest::addColumn<uint>("actualRate");
    QTest::addColumn<bool>("pseudoTerminal");
    QTest::addColumn<int>("refused"); // a LineAttributes::Refused

    // Every row starts from a request for 7 bits, mark parity, two stop bits and RTS/CTS at
    // 57,600. Rate 57,000 is off by 600, about 1.04%, so it is accepted; 9,600 is not.
    QTest::newRow("everything taken") << 0u << 0u << 0u << 57600u << false << int(Refused::Nothing);
    QTest::newRow("rate within 2%") << 0u << 0u << 0u << 57000u << false << int(Refused::Nothing);
    QTest::newRow("rate fell back to 9,600")
        << 0u << 0u << 0u << 9600u << false << int(Refused::Rate);
    QTest::newRow("mark parity dropped by a UART")
        << uint(CMSPAR) << 0u << 0u << 57600u << false << int(Refused::Parity);
    QTest::newRow("RTS/CTS not taken")
        << uint(CRTSCTS) << 0u << 0u << 57600u << false << int(Refused::FlowControl);
    // A pseudo-terminal may report CS8 and no parity in place of the request. On a UART the same
    // change is reported as DataBits, not Parity, so data bits are judged ahead of parity.
    QTest::newRow("pseudo-terminal keeps 8 bits, no parity")
        << uint(PARENB | CMSPAR | PARODD | CSIZE) << uint(CS8) << 0u << 57600u << true
        << int(Refused::Nothing);
    QTest::newRow("same on a UART is a refusal")
        << uint(PARENB | CMSPAR | PARODD | CSIZE) << uint(CS8) << 0u << 57600u << false
        << int(Refused::DataBits);
    // The pseudo-terminal allowance covers size and parity only; a dropped CSTOPB is still a
    // refusal.
    QTest::newRow("pseudo-terminal must still take stop bits")
        << uint(CSTOPB) << 0u << 0u << 57600u << true << int(Refused::StopBits);
    // XON/XOFF appearing when only RTS/CTS was asked for counts as a flow control refusal, just as
    // a missing CRTSCTS does.
    QTest::newRow("XON/XOFF where none was asked")
        << 0u << 0u << uint(IXON) << 57600u << false << int(Refused::FlowControl);
    // A device that keeps checking input parity would hand over NUL for each mis-framed byte.
    QTest::newRow("input parity checking left on")
        << 0u << 0u << uint(INPCK) << 57600u << false << int(Refused::Other);
    QTest::newRow("input parity checking left on, pseudo-terminal")
        << 0u << 0u << uint(INPCK) << 57600u << true << int(Refused::Other);
    // Marking or ignoring bytes with errors changes what reaches the pane, so it is refused as
    // Other on either kind of device.
    QTest::newRow("bytes with errors marked or dropped")
        << 0u << 0u << uint(PARMRK | IGNPAR) << 57600u << false << int(Refused::Other);
}

void TestLineConfig::readBack()
{
    using Refused = LineAttributes::Refused;
    QFETCH(uint, cflagDropped);
    QFETCH(uint, cflagAdded);
    QFETCH(uint, iflagAdded);
    QFETCH(uint, actualRate);
    QFETCH(bool, pseudoTerminal);
    QFETCH(int, refused);
    const auto requested = LineAttributes::FromConfig(
        Cooked(), Config(7, kMarkParity, kTwoStopBits, kFlowRtsCts, 57600));
    QVERIFY(requested);
    // The reported state is the request with only the row's bits removed, then added, plus the
    // row's rate. AcceptedAs must agree with RefusedBy returning Nothing.
    LineAttributes actual = *requested;
    actual.tio.c_cflag = (actual.tio.c_cflag & ~tcflag_t(cflagDropped)) | cflagAdded;
    actual.tio.c_iflag |= iflagAdded;
    actual.rate = actualRate;
    QCOMPARE(int(requested->RefusedBy(actual, pseudoTerminal)), refused);
    QCOMPARE(requested->AcceptedAs(actual, pseudoTerminal), refused == int(Refused::Nothing));
}

QTEST_GUILESS_MAIN(TestLineConfig)
#include "tst_lineconfig.moc"
