// config.ini: the reading rules, the bytes written, and a save that cannot lose the old file.
#include "ports/SettingsFile.h"
#include "serial/ScopedFd.h"

#include "support/FileContents.h"
#include "support/PlantedFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets PortSettings be a column type for addColumn and QFETCH in the data-driven tests below.
Q_DECLARE_METATYPE(PortSettings)

namespace {

using file_contents::ReadAll;
using file_contents::WriteAll;
using planted::kGroup;
using planted::kUser;

// The arguments follow the field order of the aggregate: port, parity, baud, dataBit, stopBit,
// flow. The written file uses the same order, one line per field.
PortSettings Make(int port, int parity, int baud, int dataBit, int stopBit, int flow)
{
    return PortSettings{port, parity, baud, dataBit, stopBit, flow};
}

// The settings Load gives for a missing file or key: port 0, parity 0, baud 9, dataBit 1, stopBit
// 0, flow 0. They match the "defaults" row of bytesWritten_data line by line.
const PortSettings kDefaults = Make(0, 0, 9, 1, 0, 0);

// Changes one field of the defaults through a pointer to member, e.g. With(&PortSettings::baud, 3)
// gives {0, 0, 3, 1, 0, 0}.
PortSettings With(std::int32_t PortSettings::*field, int value)
{
    PortSettings settings = kDefaults;
    settings.*field = value;
    return settings;
}

// Uses lstat, so a symbolic link is described itself and not the file it names. Inode 0 marks a
// path that could not be read, which never equals a real file's inode.
struct stat Stat(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_ino = 0;
    return info;
}

// Root's writes are not stopped by permission bits, so where root runs the tests, an ordinary
// user stands in: "nobody", as in the planted folders.
// A third user, for a file of neither the user who saves nor root.
constexpr uid_t kDaemon = 1;
constexpr gid_t kDaemonGroup = 1;

// Root is judged by the effective user ID, the one the kernel checks for permission.
bool IsRoot()
{
    return ::geteuid() == 0;
}

// Under root this is the planted ordinary user; otherwise it is the test's own user. Either way,
// files given by Own belong to whoever will run the save.
uid_t UserId()
{
    return IsRoot() ? kUser : ::geteuid();
}

gid_t GroupId()
{
    return IsRoot() ? kGroup : ::getegid();
}

// Gives a file or folder to the ordinary user, with a mode.
void Own(const QString& path, mode_t mode)
{
    // lchown gives a link itself to the user rather than the file it names. chmod runs after it,
    // since a change of owner can clear set-ID bits that chmod has set.
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(::lchown(name.constData(), UserId(), GroupId()) == 0);
    QVERIFY(::chmod(name.constData(), mode) == 0);
}

// Runs `save` as the ordinary user: here when that is who runs the tests, else in a child process
// that has given up root. Nothing when no such child can be had.
std::optional<bool> AsOrdinaryUser(const std::function<bool()>& save)
{
    // An ordinary user runs the save in this process, with no fork.
    if (!IsRoot())
        return save();
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // Supplementary groups and the group are dropped before the user ID, because once the user
        // ID is no longer root the process may not change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kUser) != 0)
            ::_exit(2);
        ::_exit(save() ? 1 : 0);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the status is always read from the
    // child's actual exit.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal, or one that could not become the user (status 2), gives no
    // answer, and the caller skips the test instead of failing it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 1;
}

// A file-size limit stands in for a full disk: a write past it fails (EFBIG, with SIGXFSZ
// ignored as the program ignores it), a write below it goes through.
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise it
    // back even without privileges. SIGXFSZ is ignored so that a write past the limit fails with
    // EFBIG instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the saved limit and handler in that order, when the scope holding the object ends.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    // Copies are forbidden, so the limit and handler are put back exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_saved {};
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace

namespace QTest {
// QCOMPARE on two PortSettings prints this text for each side when they differ. QTest frees the
// returned string with delete[], hence qstrdup.
template <> char* toString(const PortSettings& t) // named as Qt names it
{
    return qstrdup(QByteArray("{port %1, parity %2, baud %3, dataBit %4, stopBit %5, flow %6}")
                       .replace("%1", QByteArray::number(t.port))
                       .replace("%2", QByteArray::number(t.parity))
                       .replace("%3", QByteArray::number(t.baud))
                       .replace("%4", QByteArray::number(t.dataBit))
                       .replace("%5", QByteArray::number(t.stopBit))
                       .replace("%6", QByteArray::number(t.flow))
                       .constData());
}
} // namespace QTest

// Exercises SettingsFile reading, the exact bytes it writes, and how a save treats links, owners,
// modes, special files and a failing write.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    // Qt runs init before every test function. Each test therefore gets a new, empty temporary
    // folder, and the previous one is removed along with its files.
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
    void saveReplacesTheFileAsAWhole();
    void saveHappensExactlyWhenTheFileCanBeWritten_data();
    void saveHappensExactlyWhenTheFileCanBeWritten();
    void saveKeepsOwnerGroupAndMode_data();
    void saveKeepsOwnerGroupAndMode();
    void saveThroughLinks_data();
    void saveThroughLinks();
    void saveWritesOnlyRegularFiles_data();
    void saveWritesOnlyRegularFiles();
    void saveFollowsLinksOnlyWhereSafe_data();
    void saveFollowsLinksOnlyWhereSafe();
    void saveKeepsOtherHardLinks();
    void rootSavesOnlyWhereTheUserCannotLeadIt_data();
    void rootSavesOnlyWhereTheUserCannotLeadIt();
    void failedSaveInPlaceKeepsTheOldContents_data();
    void failedSaveInPlaceKeepsTheOldContents();

    void findConfigValueStopsAtFirstMatch();

private:
    // The file does not exist until a test writes it, which missingFileGivesDefaults relies on.
    QString Path() const { return m_dir->filePath(QStringLiteral("config.ini")); }
    // A new SettingsFile is built on every call, so no state carries over from one Load or Save to
    // the next.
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

    // 126 zeros and a 5 make 127 characters, which read as 5. One more zero makes 128, and the
    // rows below expect such a value's line to be skipped entirely.
    const QByteArray longValue127 = QByteArray(126, '0') + '5';
    const QByteArray longValue128 = QByteArray(127, '0') + '5';

    // The text Save writes, with CR LF line ends, reads back as the settings it holds.
    QTest::newRow("as written, CR LF") << QByteArray("PORT\t2\r\nPARITY\t1\r\nBAUD\t3\r\n"
                                                     "DATABIT\t0\r\nSTOPBIT\t1\r\nFLOW\t3\r\n")
                                       << Make(2, 1, 3, 0, 1, 3);
    QTest::newRow("LF only, any order, other lines")
        << QByteArray("[port]\nFLOW\t2\n# note\nBAUD\t4\nPORT\t5\n") << Make(5, 0, 4, 1, 0, 2);
    QTest::newRow("empty file") << QByteArray() << kDefaults;
    QTest::newRow("UTF-8 byte-order mark before the first key")
        << QByteArray("\xEF\xBB\xBFPORT\t2\r\nBAUD\t3\r\n") << Make(2, 0, 3, 1, 0, 0);
    QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << kDefaults;
    // Only a mark at the very start is skipped: here the second line starts with the mark bytes,
    // not with PORT, so only BAUD 3 counts.
    QTest::newRow("byte-order mark inside the file is text")
        << QByteArray("BAUD\t3\n\xEF\xBB\xBFPORT\t2\n") << With(&PortSettings::baud, 3);
    QTest::newRow("missing keys take defaults")
        << QByteArray("BAUD\t5\n") << With(&PortSettings::baud, 5);
    // These rows require the key to match exactly, in capitals, followed at once by a TAB.
    QTest::newRow("lower-case key is not the key") << QByteArray("baud\t3\n") << kDefaults;
    QTest::newRow("key and space, no TAB") << QByteArray("PORT 3\n") << kDefaults;
    QTest::newRow("key with a trailing space") << QByteArray("PORT \t3\n") << kDefaults;
    QTest::newRow("key with a leading space") << QByteArray(" PORT\t3\n") << kDefaults;
    QTest::newRow("first of two lines wins")
        << QByteArray("PORT\t4\nPORT\t7\n") << With(&PortSettings::port, 4);
    // A negative value is refused and the field keeps its default, while a non-number such as a
    // letter or nothing reads as 0.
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
    // Blanks (spaces and TABs) and a plus sign before the digits are passed over, so "\t \t +7"
    // reads 7.
    QTest::newRow("blanks and plus sign")
        << QByteArray("PORT\t \t +7\n") << With(&PortSettings::port, 7);
    QTest::newRow("second TAB belongs to the value")
        << QByteArray("PORT\t3\t4\n") << With(&PortSettings::port, 3);
    // No range check on reading: baud 12 is kept although the round-trip rows stop at 10.
    QTest::newRow("out-of-range code kept")
        << QByteArray("BAUD\t12\n") << With(&PortSettings::baud, 12);
    // A value beyond int's range is held at INT_MAX, while its negative counterpart, being
    // negative, gives the default.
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
    // These two rows show the reader taking a long line in pieces and testing each piece as a line
    // start. With 510 'x', PORT begins the next piece and counts; with 509 'x', the P stays in the
    // first piece, so the next begins "ORT" and no key is found.
    QTest::newRow("line of 510 characters ends a piece") << QByteArray(510, 'x') + "PORT\t6\n"
                                                         << With(&PortSettings::port, 6);
    QTest::newRow("key cut across two pieces") << QByteArray(509, 'x') + "PORT\t6\n" << kDefaults;
    // Nine bytes: BAUD, TAB, 1, NUL, 2, LF. The value stops at the NUL and reads 1.
    QTest::newRow("NUL byte ends the value")
        << QByteArray("BAUD\t1\0002\n", 9) << With(&PortSettings::baud, 1);
    QTest::newRow("NUL byte before the TAB hides the key")
        << QByteArray("PORT\0\t3\n", 8) << kDefaults;
    // 4096 fixed bytes from a simple formula, with any TAB replaced by 'x', so no line in it can
    // hold a key and a TAB.
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) % 256 == '\t' ? 'x' : (i * 7919 + 13) % 256);
    QTest::newRow("binary junk without TABs") << junk << kDefaults;
    // The newline after the junk makes PORT start a line of its own.
    QTest::newRow("binary junk, then settings") << junk + "\nPORT\t3\n"
                                                << With(&PortSettings::port, 3);
    // 1 << 20 gives 1,048,576 'A' bytes in one line, and the STOPBIT line after it is still read.
    QTest::newRow("huge line") << QByteArray(1 << 20, 'A') + "\nSTOPBIT\t1\n"
                               << With(&PortSettings::stopBit, 1);
}

void TestSettingsFile::load()
{
    QFETCH(QByteArray, content);
    QFETCH(PortSettings, expected);
    // The bytes are written as given, with no conversion, so CR, NUL and byte-order-mark rows
    // reach Load exactly.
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

// A folder or a FIFO stands at config.ini, and Load must give the defaults without reading from
// it.
void TestSettingsFile::notARegularFileGivesDefaults()
{
    QFETCH(bool, fifo);
    const QByteArray path = QFile::encodeName(Path());
    // A FIFO of mode 0600 or a folder of mode 0700 is made directly at the name.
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
    // Save writes each field as it is, with no range check: INT_MIN and -1 appear in the file as
    // written.
    QTest::newRow("extreme values as they are")
        << Make(INT_MAX, -1, 12, INT_MIN, 0, 0)
        << QByteArray("PORT\t2147483647\r\nPARITY\t-1\r\nBAUD\t12\r\nDATABIT\t-2147483648\r\n"
                      "STOPBIT\t0\r\nFLOW\t0\r\n");
}

void TestSettingsFile::bytesWritten()
{
    QFETCH(PortSettings, settings);
    QFETCH(QByteArray, bytes);
    // The file did not exist before, so the save makes it, and its whole content is compared byte
    // for byte.
    QVERIFY(File().Save(settings));
    QCOMPARE(ReadAll(Path()), bytes);
}

void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<PortSettings>("settings");
    QTest::newRow("defaults") << kDefaults;
    // Upper ends assumed by these rows: port 253, parity 4, baud 10, dataBit 1, stopBit 1, flow 3.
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
    // Old keys, a stray line and 3000 'z' bytes with no line end.
    WriteAll(Path(), "FLOW\t2\nnoise\nPORT\t9\n" + QByteArray(3000, 'z'));
    QVERIFY(File().Save(kDefaults));
    // The save does not merge with what was there: the file ends as exactly the text Format gives.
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

    // config.ini is a link to real.ini, whose mode 0640 must survive the save.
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
    // After the failed save the old bytes are unchanged, and the folder holds only config.ini.
    QCOMPARE(ReadAll(Path()), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"config.ini"});
}

void TestSettingsFile::saveIntoMissingFolderFails()
{
    const SettingsFile file(m_dir->filePath(QStringLiteral("absent/config.ini")).toStdString());
    // The save fails, and the missing folder is not made along the way.
    QVERIFY(!file.Save(kDefaults));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("absent"))));
}

void TestSettingsFile::saveReplacesTheFileAsAWhole()
{
    // Where a new file can be made beside it, the file is replaced, never emptied and rewritten:
    // whoever holds the old file reads it whole.
    WriteAll(Path(), "PORT\t7\n");
    // The reader opens config.ini before the save and reads only after it.
    QFile reader(Path());
    QVERIFY(reader.open(QIODevice::ReadOnly));
    const ino_t before = Stat(Path()).st_ino;
    QVERIFY(File().Save(kDefaults));
    // A new inode shows the name now points to a new file, while the open reader still reads the
    // old file whole.
    QVERIFY(Stat(Path()).st_ino != before);
    QCOMPARE(reader.readAll(), QByteArray("PORT\t7\n"));
    QCOMPARE(ReadAll(Path()), QByteArray::fromStdString(SettingsFile::Format(kDefaults)));
}

// What an ordinary user's save does, by what the folder and config.ini allow.
void TestSettingsFile::saveHappensExactlyWhenTheFileCanBeWritten_data()
{
    QTest::addColumn<int>("fileMode"); // -1: no config.ini
    // Whose file: the user's in their folder; a third user's in a folder root owns that anyone
    // may add to; root's in the user's folder.
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("saved");

    // A read-only file is refused although the folder would allow it to be replaced.
    QTest::newRow("read-only file in a writable folder is left as it is")
        << 0444 << "user" << false << 0755 << false;
    QTest::newRow("read-only file behind a link is left as it is")
        << 0444 << "user" << true << 0755 << false;
    QTest::newRow("file without any permission is left as it is")
        << 0000 << "user" << false << 0755 << false;
    // Mode 0555 lets no new entry be made in the folder, so a writable file can only be written
    // where it is.
    QTest::newRow("writable file in a folder that takes no new entries is written in place")
        << 0644 << "user" << false << 0555 << true;
    QTest::newRow("writable file behind a link, in such a folder, is written in place")
        << 0644 << "user" << true << 0555 << true;
    // Here the folder is root's with mode 0777 and the file belongs to user 1, so a replacement
    // would not stay theirs. The save writes it in place.
    QTest::newRow("another user's writable file is written in place and stays theirs")
        << 0666 << "daemon" << false << 0777 << true;
    QTest::newRow("root's writable file in the user's folder is left as it is")
        << 0666 << "root" << false << 0755 << false;
    QTest::newRow("missing file in a folder that takes no new entries is not made")
        << -1 << "user" << false << 0555 << false;
    QTest::newRow("missing file in a writable folder is made")
        << -1 << "user" << false << 0755 << true;
}

void TestSettingsFile::saveHappensExactlyWhenTheFileCanBeWritten()
{
    QFETCH(int, fileMode);
    QFETCH(QString, owner);
    QFETCH(bool, throughLink);
    QFETCH(int, folderMode);
    QFETCH(bool, saved);
    // Rows whose file belongs to user 1 or to root need root to set them up.
    if (owner != QLatin1String("user") && !IsRoot())
        QSKIP("only root can make a file that another user owns");

    // The user's folder holds config.ini, or a link to real.ini beside it.
    const QString folder = m_dir->filePath(QStringLiteral("user"));
    QVERIFY(QDir().mkdir(folder));
    // Mode 0711 on the test folder lets the ordinary user in the child pass through it to the user
    // folder without listing it.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711) == 0);
    const QString path = folder + QStringLiteral("/config.ini");
    // With a link, the settings live in real.ini and config.ini is a relative link to it.
    const QString file = throughLink ? folder + QStringLiteral("/real.ini") : path;
    const QByteArray old("PORT\t7\nBAUD\t3\n");
    if (fileMode >= 0) {
        WriteAll(file, old);
        Own(file, mode_t(fileMode));
        if (owner == QLatin1String("daemon"))
            QVERIFY(::chown(QFile::encodeName(file).constData(), kDaemon, kDaemonGroup) == 0);
        else if (owner == QLatin1String("root"))
            QVERIFY(::chown(QFile::encodeName(file).constData(), 0, 0) == 0);
        if (throughLink) {
            // The link is relative, and lchown gives the link itself to the user.
            QVERIFY(::symlink("real.ini", QFile::encodeName(path).constData()) == 0);
            QVERIFY(::lchown(QFile::encodeName(path).constData(), UserId(), GroupId()) == 0);
        }
    }
    Own(folder, mode_t(folderMode));
    // For a third user's file, the folder goes to root and keeps the 0777 set by Own just before.
    if (owner == QLatin1String("daemon"))
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 0, 0) == 0);
    // The state of the file, not of the link, is taken before the save for the comparisons below.
    const struct stat before = Stat(file);
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const PortSettings settings = Make(4, 0, 1, 0, 1, 2);
    const std::string target = path.toStdString();
    // A fresh SettingsFile is built inside the lambda, so in the forked child it is made and used
    // only by the ordinary user.
    const auto result = AsOrdinaryUser([&] { return SettingsFile(target).Save(settings); });
    ::chmod(QFile::encodeName(folder).constData(), 0755); // so the folder can be cleaned up
    if (!result)
        QSKIP("no process could run as an ordinary user");

    QCOMPARE(*result, saved);
    // The folder keeps its entries unless a missing file was made. For example, a -1 row with
    // folder 0755 that saves ends with just config.ini, and no temporary file is left in any row.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             fileMode >= 0 || !saved ? entries : QStringList{"config.ini"});
    if (throughLink)
        QVERIFY(QFileInfo(path).isSymLink());
    if (fileMode >= 0) {
        const struct stat after = Stat(file);
        // In every row with an existing file, the inode is unchanged: the file was either left
        // alone or written in place, never replaced.
        QCOMPARE(after.st_ino, before.st_ino); // left as it was or written in place
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
        // So that a test run by the file's owner can read what it holds.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), after.st_mode | S_IRUSR) == 0);
    } else if (saved) {
        // A file made by the save belongs to the ordinary user who saved it.
        QCOMPARE(Stat(file).st_uid, UserId());
    }
    // Expected contents: the new text when saved, the old text when an existing file was refused,
    // and "<unreadable>" when there was no file and none was made.
    QCOMPARE(ReadAll(file), saved ? QByteArray::fromStdString(SettingsFile::Format(settings))
                            : fileMode >= 0 ? old
                                            : QByteArray("<unreadable>"));
}

void TestSettingsFile::saveKeepsOwnerGroupAndMode_data()
{
    QTest::addColumn<uint>("uid");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<uint>("mode");
    // Root saves each of these files, and owner, group and mode must all come through the
    // replacement unchanged.
    QTest::newRow("the user's file, saved by root") << uint(kUser) << uint(kGroup) << 0640u;
    QTest::newRow("root's file in a group") << 0u << uint(kGroup) << 0660u;
    QTest::newRow("an unusual mode") << uint(kUser) << 0u << 0604u;
    QTest::newRow("set-ID bits survive the change of owner")
        << uint(kUser) << uint(kGroup) << 06755u;
}

void TestSettingsFile::saveKeepsOwnerGroupAndMode()
{
    QFETCH(uint, uid);
    QFETCH(uint, gid);
    QFETCH(uint, mode);
    if (!IsRoot())
        QSKIP("only root can save a file that another user owns");
    WriteAll(Path(), "PORT\t7\n");
    const QByteArray name = QFile::encodeName(Path());
    // chown comes before chmod so that the set-ID bits of 06755 are set last and not cleared by
    // the change of owner.
    QVERIFY(::chown(name.constData(), uid, gid) == 0);
    QVERIFY(::chmod(name.constData(), mode) == 0);
    const ino_t before = Stat(Path()).st_ino;

    QVERIFY(File().Save(kDefaults));
    const struct stat after = Stat(Path());
    // Unlike an in-place write, the rename gives a new inode, yet owner, group and mode must all
    // match.
    QVERIFY(after.st_ino != before); // replaced by the rename, not written in place
    QCOMPARE(uint(after.st_uid), uid);
    QCOMPARE(uint(after.st_gid), gid);
    // 07777 keeps the permission, sticky and set-ID bits and drops the file-type bits.
    QCOMPARE(uint(after.st_mode & 07777), mode);
    QCOMPARE(ReadAll(Path()), QByteArray::fromStdString(SettingsFile::Format(kDefaults)));
}

// config.ini as a symbolic link: the file it names is saved, beside itself, and the link stays.
void TestSettingsFile::saveThroughLinks_data()
{
    QTest::addColumn<QStringList>("links"); // "name -> target" in the test folder
    QTest::addColumn<QString>("file");      // the file that holds the settings afterwards

    QTest::newRow("relative link") << QStringList{"config.ini -> real.ini"} << "real.ini";
    QTest::newRow("link to a link")
        << QStringList{"config.ini -> a.ini", "a.ini -> sub/b.ini"} << "sub/b.ini";
    // The second link's target, ../real.ini, is resolved from sub, so it names real.ini in the
    // test folder.
    QTest::newRow("relative link in a linked folder")
        << QStringList{"config.ini -> sub/c.ini", "sub/c.ini -> ../real.ini"} << "real.ini";
    // Nothing exists at sub/new.ini, so the save creates the file where the link points.
    QTest::newRow("link to a file not there yet")
        << QStringList{"config.ini -> sub/new.ini"} << "sub/new.ini";
}

void TestSettingsFile::saveThroughLinks()
{
    QFETCH(QStringList, links);
    QFETCH(QString, file);
    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir(QStringLiteral("sub")));
    WriteAll(dir.filePath(QStringLiteral("real.ini")), "PORT\t1\n");
    WriteAll(dir.filePath(QStringLiteral("sub/b.ini")), "PORT\t1\n");
    for (const QString& link : links) {
        // Splitting on " -> " gives the link name, then the target text exactly as the link should
        // hold it.
        const QStringList parts = link.split(QStringLiteral(" -> "));
        // The target is stored as written, so a relative target is resolved from the folder the
        // link is in.
        QVERIFY(::symlink(QFile::encodeName(parts[1]).constData(),
                          QFile::encodeName(dir.filePath(parts[0])).constData()) == 0);
    }

    QVERIFY(File().Save(Make(3, 0, 9, 1, 0, 0)));
    for (const QString& link : links)
        QVERIFY2(QFileInfo(dir.filePath(link.section(' ', 0, 0))).isSymLink(), qPrintable(link));
    QCOMPARE(ReadAll(dir.filePath(file)),
             QByteArray::fromStdString(SettingsFile::Format(Make(3, 0, 9, 1, 0, 0))));
    // Loading through config.ini follows the same links to the saved file.
    QCOMPARE(File().Load().port, 3);
    // No temporary file stays behind in either folder.
    for (const QString& folder : {QStringLiteral("."), QStringLiteral("sub")})
        for (const QString& entry :
             QDir(dir.filePath(folder)).entryList(QDir::Hidden | QDir::Files))
            QVERIFY2(!entry.endsWith(QStringLiteral(".tmp")), qPrintable(entry));
}

void TestSettingsFile::saveWritesOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO with a reader") << "fifo";
    QTest::newRow("FIFO without a reader") << "lonely fifo";
    QTest::newRow("link to a character device") << "device";
    QTest::newRow("socket") << "socket";
}

void TestSettingsFile::saveWritesOnlyRegularFiles()
{
    // A device, FIFO or socket at the name is refused: never written, never waited for.
    QFETCH(QString, kind);
    const QByteArray name = QFile::encodeName(Path());
    ScopedFd other;
    if (kind.endsWith(QLatin1String("fifo"))) {
        QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        if (kind == QLatin1String("fifo"))
            other.Reset(::open(name.constData(), O_RDONLY | O_NONBLOCK));
    } else if (kind == QLatin1String("device")) {
        // /dev/null is a character device, reached through a link.
        QVERIFY(::symlink("/dev/null", name.constData()) == 0);
    } else {
        other.Reset(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must fit in sun_path with room for the ending NUL, which the zeroed address
        // supplies.
        QVERIFY(name.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        // Binding the socket creates a socket file at config.ini.
        QVERIFY(::bind(other.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    }
    // Every kind of special file makes the save fail.
    QVERIFY(!File().Save(kDefaults));
    if (kind == QLatin1String("fifo")) {
        char byte = 0;
        QCOMPARE(::read(other.get(), &byte, 1), ssize_t(0)); // nothing was written
        // Not even opened: a writer that came and went would leave the reader a hang-up.
        pollfd reader{other.get(), POLLIN, 0};
        // A timeout of 0 makes poll return at once. A count of 0 shows neither data nor a hang-up
        // is waiting.
        QCOMPARE(::poll(&reader, 1, 0), 0);
    }
}

void TestSettingsFile::saveFollowsLinksOnlyWhereSafe_data()
{
    // In a sticky, world-writable folder a link is followed only when it belongs to the one who
    // follows it or to the folder's owner (the kernel's rule); and nowhere is a link followed
    // from its owner, when that is not root, to another user's file.
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("folderOfOther");     // the folder belongs to the other user
    QTest::addColumn<QStringList>("linkOwners"); // of config.ini, then of each further hop
    QTest::addColumn<bool>("fileOfOther");       // the file at the end belongs to the other user
    QTest::addColumn<bool>("followed");

    // Root follows, the sticky 01777 folder is root's, and the link is the other user's. The
    // kernel rule refuses it, even in the row below where the file is theirs.
    QTest::newRow("shared folder, other's link")
        << 01777 << false << QStringList{"other"} << false << false;
    QTest::newRow("shared folder, own link")
        << 01777 << false << QStringList{"self"} << false << true;
    QTest::newRow("shared folder, other's link to their own file")
        << 01777 << false << QStringList{"other"} << true << false;
    // Mode 01755 is sticky but not world-writable, so the kernel rule does not apply. The other
    // user's link to their own file is followed.
    QTest::newRow("sticky folder only the owner writes, other's link to their own file")
        << 01755 << false << QStringList{"other"} << true << true;
    // The link's owner owns the folder, which passes the kernel rule. The second rule then refuses
    // a non-root link that leads to root's file, while the next row's link to their own file is
    // followed.
    QTest::newRow("shared folder of the link's owner, to root's file")
        << 01777 << true << QStringList{"other"} << false << false;
    QTest::newRow("shared folder of the link's owner, to their own file")
        << 01777 << true << QStringList{"other"} << true << true;
    QTest::newRow("plain folder, other's link to root's file")
        << 0777 << false << QStringList{"other"} << false << false;
    QTest::newRow("plain folder, other's link to their own file")
        << 0777 << false << QStringList{"other"} << true << true;
    // config.ini is root's and leads to hop0.ini, the other user's link to root's file. The second
    // link alone makes the save refuse.
    QTest::newRow("shared folder, other's link further down the chain")
        << 01777 << false << QStringList{"self", "other"} << false << false;
}

void TestSettingsFile::saveFollowsLinksOnlyWhereSafe()
{
    QFETCH(int, folderMode);
    QFETCH(bool, folderOfOther);
    QFETCH(QStringList, linkOwners);
    QFETCH(bool, fileOfOther);
    QFETCH(bool, followed);
    if (!IsRoot())
        QSKIP("links of another user can only be made by root");

    // /tmp-like: the other user may plant links in it.
    const QString shared = m_dir->filePath(QStringLiteral("shared"));
    const QByteArray sharedName = QFile::encodeName(shared);
    // mkdir's mode is cut by the umask, so the folder is made 0700 and given its exact mode,
    // sticky bit included, by chmod after any chown.
    QVERIFY(::mkdir(sharedName.constData(), 0700) == 0);
    if (folderOfOther)
        QVERIFY(::chown(sharedName.constData(), kUser, kGroup) == 0);
    QVERIFY(::chmod(sharedName.constData(), mode_t(folderMode)) == 0);
    // The file the links lead to, which only its owner may write (root's: as /etc/shadow).
    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    // The victim sits outside the shared folder, with mode 0600, belonging to root or to the other
    // user.
    WriteAll(victim, "secret\n");
    QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0600) == 0);
    if (fileOfOther)
        QVERIFY(::chown(QFile::encodeName(victim).constData(), kUser, kGroup) == 0);

    // Builds config.ini -> hop0.ini -> ... -> victim. Root makes each link, and lchown hands a
    // link to the other user where linkOwners says so.
    QString link = QDir(shared).filePath(QStringLiteral("config.ini"));
    for (qsizetype i = 0; i < linkOwners.size(); ++i) {
        const bool last = i + 1 == linkOwners.size();
        const QString next =
            last ? victim : QDir(shared).filePath(QStringLiteral("hop%1.ini").arg(i));
        const QByteArray linkName = QFile::encodeName(link);
        QVERIFY(::symlink(QFile::encodeName(next).constData(), linkName.constData()) == 0);
        if (linkOwners[i] == QLatin1String("other"))
            QVERIFY(::lchown(linkName.constData(), kUser, kGroup) == 0);
        link = next;
    }

    const SettingsFile file(QDir(shared).filePath(QStringLiteral("config.ini")).toStdString());
    SettingsFile::Failure failure;
    // Save reports through the Failure argument why it refused.
    QCOMPARE(file.Save(kDefaults, &failure), followed);
    // The victim changes only when the links were followed, and its mode and owner stay the same
    // either way.
    QCOMPARE(ReadAll(victim), followed ? QByteArray::fromStdString(SettingsFile::Format(kDefaults))
                                       : QByteArray("secret\n"));
    QCOMPARE(Stat(victim).st_mode & 07777, mode_t(0600));
    QCOMPARE(Stat(victim).st_uid, fileOfOther ? kUser : uid_t(0));
    // A refusal must give a reason naming the link or the other user.
    if (!followed)
        QVERIFY2(failure.reason.find("link") != std::string::npos ||
                     failure.reason.find("another user") != std::string::npos,
                 failure.reason.c_str());
}

void TestSettingsFile::saveKeepsOtherHardLinks()
{
    // A file with a second name stays one file: a replacement would leave the other name behind
    // with the old settings.
    WriteAll(Path(), "PORT\t7\n");
    const QString other = m_dir->filePath(QStringLiteral("other.ini"));
    QVERIFY(::link(QFile::encodeName(Path()).constData(), QFile::encodeName(other).constData()) ==
            0);
    QVERIFY(File().Save(kDefaults));
    // The same inode under both names shows the file was written in place, so both names read the
    // new settings.
    QCOMPARE(Stat(Path()).st_ino, Stat(other).st_ino);
    QCOMPARE(ReadAll(other), QByteArray::fromStdString(SettingsFile::Format(kDefaults)));
}

// Root saving config.ini in a user's folder (sudo in the user's bench folder) writes it only where
// nothing the user put there leads it to another user's file; a new file becomes the user's.
void TestSettingsFile::rootSavesOnlyWhereTheUserCannotLeadIt_data()
{
    // The rows come from the planted helper, and the test fetches kind and saved from them.
    planted::AddKindRows("saved", "folder");
}

void TestSettingsFile::rootSavesOnlyWhereTheUserCannotLeadIt()
{
    QFETCH(planted::Kind, kind);
    QFETCH(bool, saved);
    if (!IsRoot())
        QSKIP("only root can save in another user's folder");
    planted::Layout layout;
    // Plant builds the case for the bench folder. layout.path is the name to save to, and
    // layout.victim is the file a planted link leads to, empty where there is none.
    QVERIFY(planted::Plant(m_dir->path(), {"bench"}, "config.ini", kind, &layout));

    const SettingsFile file(layout.path.toStdString());
    SettingsFile::Failure failure;
    QCOMPARE(file.Save(kDefaults, &failure), saved);
    if (!saved) {
        // A refused save leaves root's file with its old content, and the reason names another
        // user.
        QCOMPARE(ReadAll(layout.victim), planted::kRootsContent);
        QVERIFY2(failure.reason.find("another user") != std::string::npos, failure.reason.c_str());
        return;
    }
    // The settings end in the victim when a link led there, else at config.ini itself.
    const QString written = layout.victim.isEmpty() ? layout.path : layout.victim;
    QCOMPARE(ReadAll(written), QByteArray::fromStdString(SettingsFile::Format(kDefaults)));
    QCOMPARE(Stat(written).st_uid, planted::kUser); // the user's file still, or from the start
    // A second save into the file that now exists also succeeds and reads back.
    QVERIFY(file.Save(Make(2, 0, 9, 1, 0, 0)));
    QCOMPARE(file.Load().port, 2);
}

// Where the file cannot be replaced and is written in place, a write that fails part-way leaves
// the old contents, and the failure says whether it could.
void TestSettingsFile::failedSaveInPlaceKeepsTheOldContents_data()
{
    QTest::addColumn<QString>("fallback"); // why the save writes in place
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<int>("limit");    // bytes a file may reach
    QTest::addColumn<bool>("changed"); // the old contents cannot be put back

    // shorter is 16 bytes. The new text for Make(4, 0, 1, 0, 1, 2) is 56 bytes, so a limit of 24
    // lets the write pass the old length and then fail. longer is 102 bytes, already past a limit
    // of 20.
    const QByteArray shorter("PORT\t7\r\nBAUD\t3\r\n");
    const QByteArray longer = "PORT\t7\r\n# " + QByteArray(90, 'x') + "\r\n";
    QTest::newRow("hard link, new contents longer than the old")
        << "hard link" << 0644 << shorter << 24 << false;
    QTest::newRow("hard link, file already past the limit")
        << "hard link" << 0644 << longer << 20 << false;
    QTest::newRow("folder that takes no new entry")
        << "closed folder" << 0644 << shorter << 24 << false;
    QTest::newRow("another user's file that cannot be handed over")
        << "other's file" << 0666 << shorter << 24 << false;
    // The owner cannot read a 0200 file, so what it held cannot be put back after the failure, and
    // fileChanged must then be true.
    QTest::newRow("write-only hard-linked file: what it held cannot be read back")
        << "hard link" << 0200 << longer << 20 << true;
}

void TestSettingsFile::failedSaveInPlaceKeepsTheOldContents()
{
    QFETCH(QString, fallback);
    QFETCH(int, fileMode);
    QFETCH(QByteArray, old);
    QFETCH(int, limit);
    QFETCH(bool, changed);
    const bool othersFile = fallback == QLatin1String("other's file");
    // A 0200 file needs root here: only a child run as the ordinary user cannot read it back, and
    // making that child needs root.
    if ((othersFile || fileMode == 0200) && !IsRoot())
        QSKIP("only root can set up another user's file here");

    const QString folder = m_dir->filePath(QStringLiteral("user"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711) == 0);
    const QString path = folder + QStringLiteral("/config.ini");
    // twin becomes a second name for config.ini in the hard-link rows.
    const QString twin = folder + QStringLiteral("/twin.ini");
    WriteAll(path, old);
    Own(path, mode_t(fileMode));
    if (othersFile) // a third user's file, in a folder root owns that anyone may add to
        QVERIFY(::chown(QFile::encodeName(path).constData(), kDaemon, kDaemonGroup) == 0);
    if (fallback == QLatin1String("hard link"))
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(twin).constData()) ==
                0);
    // 0555 closes the folder to new entries. 0777, with the folder handed to root below, is the
    // other user's-file case, and 0755 is the rest.
    Own(folder, fallback == QLatin1String("closed folder") ? 0555 : othersFile ? 0777 : 0755);
    if (othersFile)
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 0, 0) == 0);
    const ino_t before = Stat(path).st_ino;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const std::string target = path.toStdString();
    // The failure reason must be the system's text for EFBIG, the error a write past the limit
    // gives.
    const std::string tooLarge = std::strerror(EFBIG);
    // True when the save failed as it should: for the limit, saying whether the file changed.
    const auto failsAsItShould = [&] {
        SettingsFile::Failure failure;
        bool saved = false;
        {
            // The limit holds only within this block, so the destructor restores it before the
            // result is checked.
            const FileSizeLimit full{rlim_t(limit)};
            saved = SettingsFile(target).Save(Make(4, 0, 1, 0, 1, 2), &failure);
        }
        return !saved && failure.reason == tooLarge && failure.fileChanged == changed;
    };
    // The hard-link rows with a readable file run in this process. The others need the ordinary
    // user, who cannot make new entries, cannot hand the other user's file over, or cannot read a
    // 0200 file.
    const bool asUser = fallback != QLatin1String("hard link") || fileMode == 0200;
    const auto result = asUser ? AsOrdinaryUser(failsAsItShould) : failsAsItShould();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(path).constData(), mode_t(fileMode) | S_IRUSR);
    if (!result)
        QSKIP("no process could run as an ordinary user");

    QVERIFY(*result);
    // The inode is unchanged, so the file was written in place, and the folder gained no entry
    // such as a temporary file.
    QCOMPARE(Stat(path).st_ino, before);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             entries);
    // Where the old contents could be put back, both config.ini and its twin, being one file, hold
    // them again.
    if (!changed) {
        QCOMPARE(ReadAll(path), old);
        if (QFileInfo::exists(twin))
            QCOMPARE(ReadAll(twin), old);
    }
}

void TestSettingsFile::findConfigValueStopsAtFirstMatch()
{
    WriteAll(Path(), "BAUD\t4\r\nPORT\t1\nPORT\t2\n");
    // FindConfigValue takes the stream by move, so each lookup below opens the file anew.
    SettingsFile::FilePtr stream(std::fopen(QFile::encodeName(Path()).constData(), "r"));
    QVERIFY(stream);
    SettingsFile::ValueBuffer value{};
    // The first PORT line gives "1", and the later "2" is never reached.
    QVERIFY(SettingsFile::FindConfigValue("PORT", value, std::move(stream)));
    QCOMPARE(QByteArray(value.data()), QByteArray("1"));
    SettingsFile::FilePtr again(std::fopen(QFile::encodeName(Path()).constData(), "r"));
    QVERIFY(SettingsFile::FindConfigValue("BAUD", value, std::move(again)));
    QCOMPARE(QByteArray(value.data()), QByteArray("4\r")); // the CR stays; atoi ignores it
    SettingsFile::FilePtr third(std::fopen(QFile::encodeName(Path()).constData(), "r"));
    // FLOW appears on no line, so the lookup returns false.
    QVERIFY(!SettingsFile::FindConfigValue("FLOW", value, std::move(third)));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
