// The configuration record's file: CSV quoting, the header, the received text's cap, whole lines
// from concurrent writers, and a file that cannot be written.
#include "record/ConfigurationRecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <thread>

namespace {

// Every expected line in csvLine_writesEveryColumn and csvLine_outsideTextNeverStartsAFormula is
// spelled out from these exact fields, so changing any value here means changing those expected
// bytes too.
RecordEntry SampleEntry()
{
    RecordEntry entry;
    entry.time = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::OffsetFromUTC, 9 * 3600);
    entry.frontEnd = record::kCommandLine;
    entry.comNumber = 3;
    entry.devicePath = "/dev/ttyUSB0";
    entry.deviceName = "USB Serial Port (COM3)";
    entry.lineSettings = "115200 8N1, no flow control";
    entry.commands = {"ORBEXPW03", "ORBEXCH00"};
    entry.verdict = record::kAcknowledged;
    entry.received = "MOD OK";
    return entry;
}

// Splits on LF only, so each element keeps the CR of its CRLF ending; that is why callers add '\n'
// before comparing with HeaderLine or CsvLine. An unreadable file gives an empty list.
QByteArrayList Lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines = file.readAll().split('\n');
    // A file that ends with LF leaves one empty element after the split; dropping it makes the
    // list's size the number of lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestConfigurationRecord : public QObject {
    Q_OBJECT

private slots:
    void csvLine_quotesFields_data();
    void csvLine_quotesFields();
    void csvLine_writesEveryColumn();
    void csvLine_outsideTextNeverStartsAFormula_data();
    void csvLine_outsideTextNeverStartsAFormula();
    void csvLine_capsReceivedWithoutSplittingACharacter();
    void describeLine_data();
    void describeLine();
    void append_writesHeaderOnlyOnce();
    void append_createsTheFolder();
    void append_keepsLinesWholeWithTwoWriters();
    void append_failsWithAReason_data();
    void append_failsWithAReason();
    void defaultPath_followsXdgDataHome();
};

// Each row pairs a received text with the exact bytes expected as the line's last field.
void TestConfigurationRecord::csvLine_quotesFields_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain text stays bare") << "MOD OK" << QByteArray("MOD OK");
    QTest::newRow("comma is quoted") << "a,b" << QByteArray("\"a,b\"");
    QTest::newRow("quote is doubled inside quotes")
        << "say \"MOD\"" << QByteArray("\"say \"\"MOD\"\"\"");
    QTest::newRow("line feed is quoted") << "one\ntwo" << QByteArray("\"one\ntwo\"");
    QTest::newRow("carriage return is quoted") << "one\rtwo" << QByteArray("\"one\rtwo\"");
    QTest::newRow("Hangul is UTF-8, bare")
        << QString::fromUtf8("모듈 설정") << QString::fromUtf8("모듈 설정").toUtf8();
    // A null QString must give an empty field, so the line ends with a bare comma.
    QTest::newRow("empty stays empty") << QString() << QByteArray();
    // `cat record.csv` on a terminal shows what the module sent instead of obeying it.
    QTest::newRow("controls are visible escapes")
        << "\x1b]0;owned\x07\x1b[2JMOD\x7f" << QByteArray("\\e]0;owned\\a\\e[2JMOD\\x7f");
    // ESC is still escaped inside a quoted field, while the LF stays a raw byte there; the quote
    // is doubled as usual.
    QTest::newRow("escapes with a quote and a line feed, quoted")
        << "\x1b[8m\"MOD\"\nok" << QByteArray("\"\\e[8m\"\"MOD\"\"\nok\"");
    // Doubling the backslash keeps a literal "\e" in the text apart from an escape the record
    // wrote itself.
    QTest::newRow("a backslash is doubled") << "C:\\e" << QByteArray("C:\\\\e");
}

// The CRLF is cut off first, and the field is compared together with the comma before it, so the
// field must be the whole last column. With an empty field this checks only that the line ends in
// a comma.
void TestConfigurationRecord::csvLine_quotesFields()
{
    QFETCH(QString, received);
    QFETCH(QByteArray, field);
    RecordEntry entry = SampleEntry();
    entry.received = received;
    const QByteArray line = ConfigurationRecord::CsvLine(entry);
    QVERIFY(line.endsWith("\r\n"));
    QCOMPARE(line.chopped(2).right(field.size() + 1), "," + field);
}

void TestConfigurationRecord::csvLine_writesEveryColumn()
{
    RecordEntry entry = SampleEntry();
    // The commands are raw bytes and are joined with '|'; the expected line shows these bytes
    // written out as the UTF-8 text of the same syllable.
    entry.commands = {"ORBEXID" + QByteArray("\xB0\xA1"), "ORBEXPW03"}; // "가" in CP949
    entry.deviceName = "Adapter, \"fast\"";
    // The device name is quoted because of its comma and has its quotes doubled; the line settings
    // are quoted only because of their comma. The time is ISO 8601 with the +09:00 offset from
    // SampleEntry.
    QCOMPARE(ConfigurationRecord::CsvLine(entry),
             QString::fromUtf8("2024-05-06T07:08:09+09:00,command line,3,/dev/ttyUSB0,"
                               "\"Adapter, \"\"fast\"\"\",\"115200 8N1, no flow control\","
                               "ORBEXID가|ORBEXPW03,acknowledged,MOD OK\r\n")
                 .toUtf8());
    // UTC is written as +00:00, not as Z.
    entry.time = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    QVERIFY(ConfigurationRecord::CsvLine(entry).startsWith("2024-05-06T07:08:09+00:00,"));
    // Nine columns in the same order as the fields CsvLine writes, with the same CRLF ending.
    QCOMPARE(ConfigurationRecord::HeaderLine(),
             QByteArray("time,front end,COM number,device path,device name,line settings,commands,"
                        "verdict,received\r\n"));
}

// A leading =, +, -, @, TAB or CR gets an apostrophe before it, and quoting is then decided on the
// prefixed text. A leading LF gets no prefix but is quoted. An apostrophe first is left alone, and
// signs later in the text are untouched.
void TestConfigurationRecord::csvLine_outsideTextNeverStartsAFormula_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("equals sign") << "=1+1" << QByteArray("'=1+1");
    QTest::newRow("plus sign") << "+82 10" << QByteArray("'+82 10");
    QTest::newRow("minus sign") << "-20dBm" << QByteArray("'-20dBm");
    QTest::newRow("at sign") << "@SUM(A1)" << QByteArray("'@SUM(A1)");
    QTest::newRow("TAB") << "\t=cmd" << QByteArray("'\t=cmd");
    QTest::newRow("CR, also quoted") << "\r=cmd" << QByteArray("\"'\r=cmd\"");
    QTest::newRow("equals sign with a comma, quoted") << "=A1,B1" << QByteArray("\"'=A1,B1\"");
    QTest::newRow("sign inside the text") << "MOD -1 =2" << QByteArray("MOD -1 =2");
    QTest::newRow("line feed first") << "\n=1" << QByteArray("\"\n=1\"");
    QTest::newRow("apostrophe first") << "'x" << QByteArray("'x");
    QTest::newRow("empty") << QString() << QByteArray();
}

// The device path, the device name and the received text come from outside the program.
void TestConfigurationRecord::csvLine_outsideTextNeverStartsAFormula()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    RecordEntry entry = SampleEntry();
    entry.devicePath = text;
    entry.deviceName = text;
    entry.received = text;
    QCOMPARE(ConfigurationRecord::CsvLine(entry),
             "2024-05-06T07:08:09+09:00,command line,3," + field + "," + field +
                 ",\"115200 8N1, no flow control\",ORBEXPW03|ORBEXCH00,acknowledged," + field +
                 "\r\n");
}

// Together these cases only pass with a cap of 4,096 bytes on the written field: 4,093 + 3 bytes
// fits, 4,095 + 3 and 4,095 + 2 do not.
void TestConfigurationRecord::csvLine_capsReceivedWithoutSplittingACharacter()
{
    RecordEntry entry = SampleEntry();
    // 4,095 ASCII bytes, then a three-byte Hangul syllable that would straddle the cap.
    entry.received = QString(4095, 'x') + QString::fromUtf8("가나");
    QByteArray line = ConfigurationRecord::CsvLine(entry);
    // 4,095 + 3 = 4,098 bytes goes past the cap, so the first syllable is dropped whole and none
    // of its bytes are written.
    QVERIFY(line.endsWith(QByteArray(4095, 'x') + "\r\n"));

    // 4,093 + 3 = 4,096 bytes fills the cap exactly, so the first syllable stays and the second is
    // dropped.
    entry.received = QString(4093, 'x') + QString::fromUtf8("가나");
    line = ConfigurationRecord::CsvLine(entry);
    QVERIFY(line.endsWith(QByteArray(4093, 'x') + QString::fromUtf8("가").toUtf8() + "\r\n"));

    // An escape is never cut: "\\e" would straddle the cap.
    entry.received = QString(4095, 'x') + QChar(0x1b);
    line = ConfigurationRecord::CsvLine(entry);
    QVERIFY(line.endsWith("," + QByteArray(4095, 'x') + "\r\n"));

    // Plain ASCII longer than the cap is cut to exactly kReceivedCapBytes bytes.
    entry.received = QString(5000, 'y');
    line = ConfigurationRecord::CsvLine(entry);
    QVERIFY(line.endsWith("," + QByteArray(record::kReceivedCapBytes, 'y') + "\r\n"));
}

// The rows show these codes: parity 0 to 4 gives N, O, E, M, S; stop bits 0 gives 1 and 2 gives 2;
// flow 0 is none, 1 DTR/DSR, 2 RTS/CTS and 4 XON/XOFF.
void TestConfigurationRecord::describeLine_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");
    QTest::addColumn<QString>("text");
    QTest::newRow("window's default")
        << 115200 << 8 << 0 << 0 << 0 << "115200 8N1, no flow control";
    QTest::newRow("odd parity, two stop bits, RTS/CTS")
        << 9600 << 7 << 1 << 2 << 2 << "9600 7O2, RTS/CTS flow control";
    QTest::newRow("even, XON/XOFF")
        << 2400 << 8 << 2 << 0 << 4 << "2400 8E1, XON/XOFF flow control";
    QTest::newRow("mark, DTR/DSR")
        << 57600 << 8 << 3 << 0 << 1 << "57600 8M1, DTR/DSR flow control";
    QTest::newRow("space") << 230400 << 8 << 4 << 0 << 0 << "230400 8S1, no flow control";
}

void TestConfigurationRecord::describeLine()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, flow);
    QFETCH(QString, text);
    // Value-initialised so that every field not set here is zero. The port number never appears in
    // the described text.
    LineConfig config{};
    config.byPort = 1;
    config.dwBaudRate = static_cast<std::uint32_t>(baud);
    config.byByteSize = static_cast<std::uint8_t>(dataBits);
    config.byParity = static_cast<std::uint8_t>(parity);
    config.byStopBits = static_cast<std::uint8_t>(stopBits);
    config.byFlow = static_cast<std::uint8_t>(flow);
    QCOMPARE(RecordEntry::DescribeLine(config), text);
}

// An empty file made beforehand must still get the header, and the second append must add no
// second header: header plus two entry lines makes three.
void TestConfigurationRecord::append_writesHeaderOnlyOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    {
        QFile empty(path); // an empty file counts as new
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    ConfigurationRecord record(path);
    QString error;
    QVERIFY2(record.Append(SampleEntry(), &error), qPrintable(error));
    QVERIFY2(record.Append(SampleEntry(), &error), qPrintable(error));
    const QByteArrayList lines = Lines(path);
    QCOMPARE(lines.size(), 3);
    // Lines() strips only the LF, so adding '\n' gives back the CRLF form that HeaderLine and
    // CsvLine return.
    QCOMPARE(lines[0] + '\n', ConfigurationRecord::HeaderLine());
    QCOMPARE(lines[1] + '\n', ConfigurationRecord::CsvLine(SampleEntry()));
    QCOMPARE(lines[2], lines[1]);
}

// Neither a nor b exists yet, so Append has to create both folders; the file then holds the header
// and one line.
void TestConfigurationRecord::append_createsTheFolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b/record.csv");
    QVERIFY(ConfigurationRecord(path).Append(SampleEntry()));
    QCOMPARE(Lines(path).size(), 2);
}

// Each thread has its own ConfigurationRecord on the same path, so nothing in a shared object can
// keep their lines apart; only what the file itself does can.
void TestConfigurationRecord::append_keepsLinesWholeWithTwoWriters()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    constexpr int kLinesEach = 1000;
    // Each writer's received text is long enough that an unlocked append could interleave.
    auto writer = [&](char mark, std::atomic<int>* failures) {
        ConfigurationRecord record(path);
        RecordEntry entry = SampleEntry();
        entry.received = QString(3000, QChar::fromLatin1(mark));
        for (int i = 0; i < kLinesEach; ++i) {
            if (!record.Append(entry))
                ++*failures;
        }
    };
    std::atomic<int> failures{0};
    std::thread a(writer, 'a', &failures);
    std::thread b(writer, 'b', &failures);
    a.join();
    b.join();
    QCOMPARE(failures.load(), 0);

    RecordEntry entryA = SampleEntry(), entryB = SampleEntry();
    entryA.received = QString(3000, 'a');
    entryB.received = QString(3000, 'b');
    // chopped(1) removes just the LF, matching the CR-terminated elements that Lines() returns.
    const QByteArray lineA = ConfigurationRecord::CsvLine(entryA).chopped(1);
    const QByteArray lineB = ConfigurationRecord::CsvLine(entryB).chopped(1);
    const QByteArrayList lines = Lines(path);
    // Both writers start with no file, yet there must be exactly one header and every appended
    // line.
    QCOMPARE(lines.size(), 1 + 2 * kLinesEach);
    QCOMPARE(lines[0] + '\n', ConfigurationRecord::HeaderLine());
    int countA = 0, countB = 0;
    // A line equal to neither expected line means two appends were mixed or torn.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i] == lineA)
            ++countA;
        else if (lines[i] == lineB)
            ++countB;
        else
            QFAIL(qPrintable(QStringLiteral("line %1 is broken").arg(i + 1)));
    }
    QCOMPARE(countA, kLinesEach);
    QCOMPARE(countB, kLinesEach);
}

// Two paths that cannot be opened as a file: the name is a directory, or a folder on the way is a
// regular file.
void TestConfigurationRecord::append_failsWithAReason_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("path is a directory") << "folder";
    QTest::newRow("folder is a regular file") << "file/record.csv";
}

void TestConfigurationRecord::append_failsWithAReason()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    {
        QFile file(dir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString error;
    // The error must name the folder the path lies in, so the user can tell which file failed.
    QVERIFY(!ConfigurationRecord(dir.filePath(relativePath)).Append(SampleEntry(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(dir.path()), qPrintable(error));
}

// The environment is process-wide, so the old value is put back; if it was unset at the start, it
// stays unset after qunsetenv.
void TestConfigurationRecord::defaultPath_followsXdgDataHome()
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/data/home");
    // DefaultPath has to read XDG_DATA_HOME on each call, or the second comparison would still see
    // /data/home.
    QCOMPARE(ConfigurationRecord::DefaultPath(), QString("/data/home/orbex-util/record.csv"));
    qunsetenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME unset, the path falls back to ~/.local/share.
    QCOMPARE(ConfigurationRecord::DefaultPath(),
             QDir::homePath() + "/.local/share/orbex-util/record.csv");
    if (!saved.isNull())
        qputenv("XDG_DATA_HOME", saved);
}

QTEST_GUILESS_MAIN(TestConfigurationRecord)
#include "tst_configurationrecord.moc"
