// config.ini: the reading rules, the bytes written, and a save that cannot lose the old file.
#include "ports/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(PortSettings)

namespace {

PortSettings Make(int port, int parity, int baud, int dataBit, int stopBit, int flow)
{
    return PortSettings{port, parity, baud, dataBit, stopBit, flow};
}

const PortSettings kDefaults = Make(0, 0, 9, 1, 0, 0);

PortSettings With(std::int32_t PortSettings::*field, int value)
{
    PortSettings settings = kDefaults;
    settings.*field = value;
    return settings;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

namespace QTest {
template <> char* toString(const PortSettings& s)
{
    return qstrdup(QByteArray("{port %1, parity %2, baud %3, dataBit %4, stopBit %5, flow %6}")
                       .replace("%1", QByteArray::number(s.port))
                       .replace("%2", QByteArray::number(s.parity))
                       .replace("%3", QByteArray::number(s.baud))
                       .replace("%4", QByteArray::number(s.dataBit))
                       .replace("%5", QByteArray::number(s.stopBit))
                       .replace("%6", QByteArray::number(s.flow))
                       .constData());
}
} // namespace QTest

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void init();

    void load_data();
    void load();
    void missingFileGivesDefaults();
    void notARegularFileGivesDefaults_data();
    void notARegularFileGivesDefaults();

    void bytesWritten_data();
    void bytesWritten();
    void roundTrip_data();
    void roundTrip();
    void saveReplacesEveryOtherLine();
    void saveKeepsPermissionsAndLinks();
    void failedSaveLeavesOldFileIntact();
    void saveIntoMissingFolderFails();

    void findConfigValueStopsAtFirstMatch();

private:
    QString Path() const { return m_dir->filePath(QStringLiteral("config.ini")); }
    SettingsFile File() const { return SettingsFile(Path().toStdString()); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettingsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSettingsFile::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<PortSettings>("expected");

    const QByteArray longValue127 = QByteArray(126, '0') + '5';
    const QByteArray longValue128 = QByteArray(127, '0') + '5';

    QTest::newRow("as written, CR LF") << QByteArray("PORT\t2\r\nPARITY\t1\r\nBAUD\t3\r\n"
                                                     "DATABIT\t0\r\nSTOPBIT\t1\r\nFLOW\t3\r\n")
                                       << Make(2, 1, 3, 0, 1, 3);
    QTest::newRow("LF only, any order, other lines")
        << QByteArray("[port]\nFLOW\t2\n# note\nBAUD\t4\nPORT\t5\n") << Make(5, 0, 4, 1, 0, 2);
    QTest::newRow("empty file") << QByteArray() << kDefaults;
    QTest::newRow("missing keys take defaults")
        << QByteArray("BAUD\t5\n") << With(&PortSettings::baud, 5);
    QTest::newRow("lower-case key is not the key") << QByteArray("baud\t3\n") << kDefaults;
    QTest::newRow("key and space, no TAB") << QByteArray("PORT 3\n") << kDefaults;
    QTest::newRow("key with a trailing space") << QByteArray("PORT \t3\n") << kDefaults;
    QTest::newRow("key with a leading space") << QByteArray(" PORT\t3\n") << kDefaults;
    QTest::newRow("first of two lines wins")
        << QByteArray("PORT\t4\nPORT\t7\n") << With(&PortSettings::port, 4);
    QTest::newRow("BAUD -3 gives the default") << QByteArray("BAUD\t-3\n") << kDefaults;
    QTest::newRow("DATABIT -1 gives the default") << QByteArray("DATABIT\t-1\n") << kDefaults;
    QTest::newRow("PORT -5 gives the default") << QByteArray("PORT\t-5\n") << kDefaults;
    QTest::newRow("a letter reads as 0") << QByteArray("BAUD\tx\n") << With(&PortSettings::baud, 0);
    QTest::newRow("nothing after the TAB reads as 0")
        << QByteArray("BAUD\t\n") << With(&PortSettings::baud, 0);
    QTest::newRow("text after the number")
        << QByteArray("FLOW\t2 and more\n") << With(&PortSettings::flow, 2);
    QTest::newRow("carriage return after the number")
        << QByteArray("FLOW\t3\r\n") << With(&PortSettings::flow, 3);
    QTest::newRow("blanks and plus sign")
        << QByteArray("PORT\t \t +7\n") << With(&PortSettings::port, 7);
    QTest::newRow("second TAB belongs to the value")
        << QByteArray("PORT\t3\t4\n") << With(&PortSettings::port, 3);
    QTest::newRow("out-of-range code kept")
        << QByteArray("BAUD\t12\n") << With(&PortSettings::baud, 12);
    QTest::newRow("huge number saturates")
        << QByteArray("PORT\t99999999999999999999999\n") << With(&PortSettings::port, INT_MAX);
    QTest::newRow("huge negative number gives the default")
        << QByteArray("PORT\t-99999999999999999999999\n") << kDefaults;
    QTest::newRow("value of 127 characters") << "PORT\t" + longValue127 + "\n"
                                             << With(&PortSettings::port, 5);
    QTest::newRow("value of 128 characters is skipped") << "PORT\t" + longValue128 + "\n"
                                                        << kDefaults;
    QTest::newRow("line after a skipped long value counts")
        << "PORT\t" + longValue128 + "\nPORT\t6\n"
        << With(&PortSettings::port, 6);
    QTest::newRow("line of 510 characters ends a piece") << QByteArray(510, 'x') + "PORT\t6\n"
                                                         << With(&PortSettings::port, 6);
    QTest::newRow("key cut across two pieces") << QByteArray(509, 'x') + "PORT\t6\n" << kDefaults;
    QTest::newRow("NUL byte ends the value")
        << QByteArray("BAUD\t1\0002\n", 9) << With(&PortSettings::baud, 1);
    QTest::newRow("NUL byte before the TAB hides the key")
        << QByteArray("PORT\0\t3\n", 8) << kDefaults;
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) % 256 == '\t' ? 'x' : (i * 7919 + 13) % 256);
    QTest::newRow("binary junk without TABs") << junk << kDefaults;
    QTest::newRow("binary junk, then settings") << junk + "\nPORT\t3\n"
                                                << With(&PortSettings::port, 3);
    QTest::newRow("huge line") << QByteArray(1 << 20, 'A') + "\nSTOPBIT\t1\n"
                               << With(&PortSettings::stopBit, 1);
}

void TestSettingsFile::load()
{
    QFETCH(QByteArray, content);
    QFETCH(PortSettings, expected);
    WriteAll(Path(), content);
    QCOMPARE(File().Load(), expected);
}

void TestSettingsFile::missingFileGivesDefaults()
{
    QCOMPARE(File().Load(), kDefaults);
}

void TestSettingsFile::notARegularFileGivesDefaults_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("a folder") << false;
    QTest::newRow("a FIFO nobody writes to") << true;
}

void TestSettingsFile::notARegularFileGivesDefaults()
{
    QFETCH(bool, fifo);
    const QByteArray path = QFile::encodeName(Path());
    QVERIFY(fifo ? ::mkfifo(path.constData(), 0600) == 0 : ::mkdir(path.constData(), 0700) == 0);
    QCOMPARE(File().Load(), kDefaults); // returns at once: a FIFO must not hang the start
}

void TestSettingsFile::bytesWritten_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("defaults") << kDefaults
                              << QByteArray("PORT\t0\r\nPARITY\t0\r\nBAUD\t9\r\nDATABIT\t1\r\n"
                                            "STOPBIT\t0\r\nFLOW\t0\r\n");
    QTest::newRow("COM12, 2,400 bit/s, 7 bits, two stop bits, XON/XOFF")
        << Make(11, 0, 1, 0, 1, 3)
        << QByteArray(
               "PORT\t11\r\nPARITY\t0\r\nBAUD\t1\r\nDATABIT\t0\r\nSTOPBIT\t1\r\nFLOW\t3\r\n");
    QTest::newRow("extreme values as they are")
        << Make(INT_MAX, -1, 12, INT_MIN, 0, 0)
        << QByteArray("PORT\t2147483647\r\nPARITY\t-1\r\nBAUD\t12\r\nDATABIT\t-2147483648\r\n"
                      "STOPBIT\t0\r\nFLOW\t0\r\n");
}

void TestSettingsFile::bytesWritten()
{
    QFETCH(PortSettings, settings);
    QFETCH(QByteArray, bytes);
    QVERIFY(File().Save(settings));
    QCOMPARE(ReadAll(Path()), bytes);
}

void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::newRow("defaults") << kDefaults;
    QTest::newRow("every field at its upper end") << Make(253, 4, 10, 1, 1, 3);
    QTest::newRow("every field at its lower end") << Make(0, 0, 0, 0, 0, 0);
    QTest::newRow("COM5, odd parity, 56,000 bit/s, RTS/CTS") << Make(4, 1, 7, 1, 0, 2);
}

void TestSettingsFile::roundTrip()
{
    QFETCH(PortSettings, settings);
    QVERIFY(File().Save(settings));
    QCOMPARE(File().Load(), settings);
}

void TestSettingsFile::saveReplacesEveryOtherLine()
{
    WriteAll(Path(), "FLOW\t2\nnoise\nPORT\t9\n" + QByteArray(3000, 'z'));
    QVERIFY(File().Save(kDefaults));
    QCOMPARE(ReadAll(Path()), QByteArray::fromStdString(SettingsFile::Format(kDefaults)));
    // No temporary file stays behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"config.ini"});
}

void TestSettingsFile::saveKeepsPermissionsAndLinks()
{
    const QString real = m_dir->filePath(QStringLiteral("real.ini"));
    WriteAll(real, "PORT\t1\n");
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    QVERIFY(QFile::link(real, Path()));

    QVERIFY(File().Save(Make(3, 0, 9, 1, 0, 0)));
    QVERIFY(QFileInfo(Path()).isSymLink());
    QCOMPARE(File().Load().port, 3);
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, 0640u);
}

void TestSettingsFile::failedSaveLeavesOldFileIntact()
{
    const QByteArray old("PORT\t7\nBAUD\t3\n");
    WriteAll(Path(), old);

    // A file-size limit below the six lines stands in for a full disk.
    struct rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 10;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &tiny) == 0);
    const bool saved_ok = File().Save(Make(1, 0, 1, 0, 1, 1));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!saved_ok);
    QCOMPARE(ReadAll(Path()), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"config.ini"});
}

void TestSettingsFile::saveIntoMissingFolderFails()
{
    const SettingsFile file(m_dir->filePath(QStringLiteral("absent/config.ini")).toStdString());
    QVERIFY(!file.Save(kDefaults));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("absent"))));
}

void TestSettingsFile::findConfigValueStopsAtFirstMatch()
{
    WriteAll(Path(), "BAUD\t4\r\nPORT\t1\nPORT\t2\n");
    SettingsFile::FilePtr stream(std::fopen(QFile::encodeName(Path()).constData(), "r"));
    QVERIFY(stream);
    SettingsFile::ValueBuffer value{};
    QVERIFY(SettingsFile::FindConfigValue("PORT", value, std::move(stream)));
    QCOMPARE(QByteArray(value.data()), QByteArray("1"));
    SettingsFile::FilePtr again(std::fopen(QFile::encodeName(Path()).constData(), "r"));
    QVERIFY(SettingsFile::FindConfigValue("BAUD", value, std::move(again)));
    QCOMPARE(QByteArray(value.data()), QByteArray("4\r")); // the CR stays; atoi ignores it
    SettingsFile::FilePtr third(std::fopen(QFile::encodeName(Path()).constData(), "r"));
    QVERIFY(!SettingsFile::FindConfigValue("FLOW", value, std::move(third)));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
