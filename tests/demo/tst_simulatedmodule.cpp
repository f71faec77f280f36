// The simulated module's answers and settings, fed whole, byte by byte and in odd chunks.
#include "demo/SimulatedModule.h"

#include <QTest>

// Lets Settings serve as a QTest data column and a QFETCH target; QCOMPARE on it relies on an
// equality operator for SimulatedModule::Settings.
Q_DECLARE_METATYPE(SimulatedModule::Settings)

namespace {

using Settings = SimulatedModule::Settings;

// The expected acceptance: "MOD OK ", the code and parameter as sent, then CR LF, so Ok("PW03") is
// "MOD OK PW03\r\n".
QByteArray Ok(const char* codeAndParameter)
{
    return QByteArray("MOD OK ") + codeAndParameter + "\r\n";
}

QByteArray Refused(const char* shown)
{
    return QByteArray("MOD ERR ") + shown + "\r\n";
}

// The answer to any line that is not a ten-byte command of a known code, and to bad bytes inside
// an ID.
const QByteArray kUnknown = "MOD ERR UNKNOWN\r\n";
// The answer to a line that grew past kMaxLineBytes.
const QByteArray kLongLine = "MOD ERR LONG LINE\r\n";
// What SS00 answers on a fresh module, or after FF00.
const QByteArray kDefaultsShown = "MOD SS PW03 CH00 DR00 IDRF LL01 BD07\r\n";

// The defaults with one change, so a row names only the field it expects to differ; each row's
// captureless lambda converts to this function pointer.
Settings With(void (*change)(Settings&))
{
    Settings s = SimulatedModule::Defaults();
    change(s);
    return s;
}

// Feeds the input in pieces of the given size; 0 feeds it whole.
QByteArray FeedInPieces(SimulatedModule& module, const QByteArray& input, qsizetype piece)
{
    // A piece of 0 stands for one call with the whole input.
    if (piece == 0)
        return module.Feed(input);
    QByteArray replies;
    // The last piece may be short because mid clips at the end: 10 bytes in pieces of 7 are fed as
    // 7 then 3, and the replies are joined in order.
    for (qsizetype i = 0; i < input.size(); i += piece)
        replies += module.Feed(input.mid(i, piece));
    return replies;
}

} // namespace

// Each slot below builds its own SimulatedModule, so no state passes between tests.
class TestSimulatedModule : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void commandListAnswersOnceWithMod();
    void megabytesWithoutLineFeedStayBounded();
    void anotherLineRateGivesNoiseAndChangesNothing_data();
    void anotherLineRateGivesNoiseAndChangesNothing();
};

// Each row gives the bytes fed, every reply expected, concatenated, and the settings the module
// must hold afterwards.
void TestSimulatedModule::answers_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<Settings>("settings");

    const Settings defaults = SimulatedModule::Defaults();

    QTest::newRow("starts with the module defaults")
        << QByteArray("ORBEXSS00\n") << kDefaultsShown << defaults;

    // Six commands of ten bytes each (prefix, code, two parameter bytes, LF) make sixty bytes,
    // each answered OK and leaving the defaults in place.
    const QByteArray wire = "ORBEXPW03\nORBEXCH00\nORBEXDR00\nORBEXIDRF\nORBEXLL01\nORBEXBD07\n";
    QTest::newRow("the sixty bytes of a default run")
        << wire << Ok("PW03") + Ok("CH00") + Ok("DR00") + Ok("IDRF") + Ok("LL01") + Ok("BD07")
        << defaults;

    // The rows that follow probe the bounds: PW 00 to 03, CH 00 to 85, DR 00 to 01, LL 01 to 26
    // and BD 00 to 08; the first value past a bound is refused and changes nothing.
    QTest::newRow("PW lowest") << QByteArray("ORBEXPW00\n") << Ok("PW00")
                               << With([](Settings& s) { s.power = "00"; });
    QTest::newRow("PW past the range") << QByteArray("ORBEXPW04\n") << Refused("PW04") << defaults;
    QTest::newRow("CH highest") << QByteArray("ORBEXCH85\n") << Ok("CH85")
                                << With([](Settings& s) { s.channel = "85"; });
    QTest::newRow("CH past the range") << QByteArray("ORBEXCH86\n") << Refused("CH86") << defaults;
    QTest::newRow("DR highest") << QByteArray("ORBEXDR01\n") << Ok("DR01")
                                << With([](Settings& s) { s.dataRate = "01"; });
    QTest::newRow("DR past the range") << QByteArray("ORBEXDR02\n") << Refused("DR02") << defaults;
    QTest::newRow("LL starts at 01") << QByteArray("ORBEXLL00\n") << Refused("LL00") << defaults;
    QTest::newRow("LL highest") << QByteArray("ORBEXLL26\n") << Ok("LL26")
                                << With([](Settings& s) { s.dataLength = "26"; });
    QTest::newRow("LL past the range") << QByteArray("ORBEXLL27\n") << Refused("LL27") << defaults;
    QTest::newRow("BD lowest") << QByteArray("ORBEXBD00\n") << Ok("BD00")
                               << With([](Settings& s) { s.baud = "00"; });
    QTest::newRow("BD past the range") << QByteArray("ORBEXBD09\n") << Refused("BD09") << defaults;
    QTest::newRow("parameter not decimal")
        << QByteArray("ORBEXCH1A\n") << Refused("CH1A") << defaults;
    QTest::newRow("parameter with a sign")
        << QByteArray("ORBEXPW-1\n") << Refused("PW-1") << defaults;

    // ID takes its two bytes as given rather than as a number: letters, two blanks, or one CP949
    // syllable.
    QTest::newRow("ID of two letters")
        << QByteArray("ORBEXIDab\n") << Ok("IDab") << With([](Settings& s) { s.id = "ab"; });
    QTest::newRow("ID of one Hangul syllable in CP949")
        << QByteArray("ORBEXID\xb0\xa1\n") << Ok("ID\xb0\xa1")
        << With([](Settings& s) { s.id = "\xb0\xa1"; });
    QTest::newRow("ID of two blanks is kept unchanged")
        << QByteArray("ORBEXID  \n") << Ok("ID  ") << With([](Settings& s) { s.id = "  "; });
    // A control byte in the ID makes the line unknown rather than refused.
    QTest::newRow("ID with a control byte")
        << QByteArray("ORBEXID\xff\x01\n") << kUnknown << defaults;
    QTest::newRow("ID of a lead byte and a letter-less trail")
        << QByteArray("ORBEXID\xb0\x30\n") << Refused("ID??") << defaults;

    QTest::newRow("settings then SS shows them")
        << QByteArray("ORBEXPW01\nORBEXCH42\nORBEXDR01\nORBEXIDzz\nORBEXLL13\nORBEXBD08\n"
                      "ORBEXSS00\n")
        << Ok("PW01") + Ok("CH42") + Ok("DR01") + Ok("IDzz") + Ok("LL13") + Ok("BD08") +
               "MOD SS PW01 CH42 DR01 IDzz LL13 BD08\r\n"
        << Settings{"01", "42", "01", "zz", "13", "08"};
    // A refused value keeps the last accepted one, here CH42.
    QTest::newRow("a refused setting leaves the earlier one")
        << QByteArray("ORBEXCH42\nORBEXCH99\nORBEXSS00\n")
        << Ok("CH42") + Refused("CH99") + "MOD SS PW03 CH42 DR00 IDRF LL01 BD07\r\n"
        << With([](Settings& s) { s.channel = "42"; });
    // FF00 is acknowledged, then every field is back at its default.
    QTest::newRow("FF restores the defaults")
        << QByteArray("ORBEXPW00\nORBEXIDxy\nORBEXBD02\nORBEXFF00\nORBEXSS00\n")
        << Ok("PW00") + Ok("IDxy") + Ok("BD02") + Ok("FF00") + kDefaultsShown << defaults;
    QTest::newRow("FF with another parameter does nothing")
        << QByteArray("ORBEXPW00\nORBEXFF01\n") << Ok("PW00") + Refused("FF01")
        << With([](Settings& s) { s.power = "00"; });
    QTest::newRow("SS with another parameter")
        << QByteArray("ORBEXSS01\n") << Refused("SS01") << defaults;

    // The CR after each LF is dropped, so it starts no empty line and earns no answer.
    QTest::newRow("LF CR from the terminal's Return")
        << QByteArray("ORBEXPW02\n\rORBEXSS00\n\r")
        << Ok("PW02") + "MOD SS PW02 CH00 DR00 IDRF LL01 BD07\r\n"
        << With([](Settings& s) { s.power = "02"; });
    QTest::newRow("CR LF line ends") << QByteArray("ORBEXDR01\r\n") << Ok("DR01")
                                     << With([](Settings& s) { s.dataRate = "01"; });
    // CRs are dropped wherever they stand; the bytes left make "ORBEXLL05".
    QTest::newRow("CR inside a command is ignored")
        << QByteArray("ORB\rEXLL0\r5\n") << Ok("LL05")
        << With([](Settings& s) { s.dataLength = "05"; });
    // Lines left empty once CRs are dropped get no reply at all.
    QTest::newRow("empty lines get no answer")
        << QByteArray("\n\r\n\n\r\r\n") << QByteArray() << defaults;
    QTest::newRow("no LF yet, no answer yet")
        << QByteArray("ORBEXPW00") << QByteArray() << defaults;

    QTest::newRow("unknown text") << QByteArray("hello\n") << kUnknown << defaults;
    QTest::newRow("lower-case prefix") << QByteArray("orbexpw00\n") << kUnknown << defaults;
    QTest::newRow("unknown code") << QByteArray("ORBEXZZ00\n") << kUnknown << defaults;
    QTest::newRow("lower-case code") << QByteArray("ORBEXpw00\n") << kUnknown << defaults;
    // A command must be exactly ten bytes before its LF; nine or eleven is unknown.
    QTest::newRow("one byte too many") << QByteArray("ORBEXPW000\n") << kUnknown << defaults;
    QTest::newRow("one byte too few") << QByteArray("ORBEXPW0\n") << kUnknown << defaults;
    // The literal is split so that "\0" and "1" are not read as one octal escape; the length 10
    // keeps the NUL.
    QTest::newRow("NUL inside a command") << QByteArray("ORBEXPW\0"
                                                        "1\n",
                                                        10)
                                          << kUnknown << defaults;
    QTest::newRow("NUL bytes only") << QByteArray("\0\0\0\n", 4) << kUnknown << defaults;
    QTest::newRow("garbage parameter is not echoed")
        << QByteArray("ORBEXPW\xfe\xfd\n") << Refused("PW??") << defaults;
    QTest::newRow("a line after garbage is answered")
        << QByteArray("\x01\x02\xff\nORBEXCH07\n") << kUnknown + Ok("CH07")
        << With([](Settings& s) { s.channel = "07"; });

    // A line of exactly the limit is still read and judged; one byte more is reported as LONG
    // LINE.
    const qsizetype limit = SimulatedModule::kMaxLineBytes;
    QTest::newRow("a line of exactly the limit is read") << QByteArray(limit, 'A') + '\n'
                                                         << kUnknown << defaults;
    QTest::newRow("one byte past the limit") << QByteArray(limit + 1, 'A') + '\n'
                                             << kLongLine << defaults;
    // The 109-byte line draws LONG LINE, so the PW00 at its end is never taken, while the SS00
    // line after it is answered.
    QTest::newRow("a command at the end of an overlong line is not taken")
        << QByteArray(100, 'A') + "ORBEXPW00\nORBEXSS00\n"
        << kLongLine + kDefaultsShown << defaults;
    // Two hundred CRs count for nothing, leaving a nine-byte command well within the limit.
    QTest::newRow("CRs do not count towards the limit")
        << QByteArray(200, '\r') + "ORBEXBD03\n"
        << Ok("BD03") << With([](Settings& s) { s.baud = "03"; });
}

void TestSimulatedModule::answers()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, replies);
    QFETCH(Settings, settings);
    // Whole, byte by byte, and in pieces that split lines and CR LF pairs anywhere.
    for (qsizetype piece : {0, 1, 2, 7}) {
        SimulatedModule module;
        QCOMPARE(FeedInPieces(module, input, piece), replies);
        QCOMPARE(module.settings(), settings);
    }
}

void TestSimulatedModule::commandListAnswersOnceWithMod()
{
    SimulatedModule module;
    // HH00 answers with a list of commands in one reply; "MOD" appears once, only at its start.
    const QByteArray list = module.Feed("ORBEXHH00\n");
    const QList<QByteArray> lines = list.split('\n');
    QVERIFY(list.startsWith("MOD HH00"));
    QVERIFY(list.endsWith("\r\n"));
    QCOMPARE(list.count("MOD"), 1);
    for (const char* code : {"PW", "CH", "DR", "ID", "LL", "BD", "FF00", "SS00", "HH00"})
        QVERIFY2(list.contains(QByteArray("ORBEX") + code), code);
    // Splitting on LF leaves an empty element after the final CR LF; mid drops it before each line
    // is checked for its CR.
    for (const QByteArray& line : lines.mid(0, lines.size() - 1))
        QVERIFY2(line.endsWith('\r'), line.constData()); // every line ends CR LF
    // Listing the commands changes no setting.
    QCOMPARE(module.settings(), SimulatedModule::Defaults());
}

void TestSimulatedModule::megabytesWithoutLineFeedStayBounded()
{
    SimulatedModule module;
    QByteArray garbage(64 * 1024, '\0');
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131 + 7) % 256 == '\n' ? 0 : (i * 131 + 7) % 256);
    // Sixty-four feeds of 64 KiB make 4 MiB, none of them answered.
    for (int i = 0; i < 64; ++i) { // 4 MiB
        QCOMPARE(module.Feed(garbage), QByteArray());
        // However much arrives without an LF, no more than kMaxLineBytes is kept.
        QVERIFY(module.pendingBytes() <= SimulatedModule::kMaxLineBytes);
    }
    // The LF ends the overlong line with a single LONG LINE, and the next line is read afresh.
    QCOMPARE(module.Feed("\nORBEXSS00\n"), kLongLine + kDefaultsShown);
    QCOMPARE(module.pendingBytes(), 0);
}

void TestSimulatedModule::anotherLineRateGivesNoiseAndChangesNothing_data()
{
    // Each row gives the module's rate, the rate the bytes arrive at, and whether the module
    // should understand them.
    QTest::addColumn<quint32>("moduleRate");
    QTest::addColumn<quint32>("lineRate");
    QTest::addColumn<bool>("heard");
    QTest::newRow("the module's default rate") << 115200u << 115200u << true;
    QTest::newRow("a rate set for the module") << 57600u << 57600u << true;
    // A line rate of 0 counts as matching the module's.
    QTest::newRow("rate unknown counts as the module's") << 57600u << 0u << true;
    QTest::newRow("line faster than the module") << 57600u << 115200u << false;
    QTest::newRow("line slower than the module") << 115200u << 9600u << false;
}

void TestSimulatedModule::anotherLineRateGivesNoiseAndChangesNothing()
{
    QFETCH(quint32, moduleRate);
    QFETCH(quint32, lineRate);
    QFETCH(bool, heard);
    SimulatedModule module;
    module.SetUartRate(moduleRate);
    const QByteArray replies = module.Receive("ORBEXPW00\nORBEXSS00\n", lineRate);
    QCOMPARE(replies.contains("MOD"), heard);
    // Bytes not heard leave power at its default 03.
    QCOMPARE(module.settings().power, heard ? QByteArray("00") : QByteArray("03"));
    if (!heard) {
        // At a wrong rate the module answers with one to eight bytes of noise and no "MOD".
        QVERIFY(!replies.isEmpty()); // a few bytes of noise
        QVERIFY(replies.size() <= 8);
        // Half a command heard as noise is lost; the next whole line at the right rate counts.
        module.Receive("ORBEXFF", lineRate);
        QCOMPARE(module.Receive("00\nORBEXSS00\n", moduleRate), kUnknown + kDefaultsShown);
    }
}

QTEST_APPLESS_MAIN(TestSimulatedModule)
#include "tst_simulatedmodule.moc"
