// The record where the file is not what it should be: a FIFO or device at its name, a link another
// user planted, a disk that fills up part-way through a line, a line left without its end, a lock
// another program keeps, and a root run in a home that root does not own.
#include "record/ConfigurationRecord.h"

#include "support/FileContents.h"
#include "support/HeldLock.h"
#include "support/PlantedFiles.h"

#include "serial/ScopedFd.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using file_contents::ReadAll;
using file_contents::WriteAll;
using planted::kGroup;
using planted::kUser;

// No device name is set, so that column is empty, and there is only one command.
RecordEntry Entry()
{
    RecordEntry entry;
    entry.time = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::OffsetFromUTC, 9 * 3600);
    entry.frontEnd = record::kCommandLine;
    entry.comNumber = 3;
    entry.devicePath = "/dev/ttyUSB0";
    entry.lineSettings = "115200 8N1, no flow control";
    entry.commands = {"ORBEXPW03"};
    entry.verdict = record::kAcknowledged;
    entry.received = "MOD OK PW03";
    return entry;
}

} // namespace

class TestRecordFileSafety : public QObject {
    Q_OBJECT
private slots:
    void refusesWhatIsNoRegularFile_data();
    void refusesWhatIsNoRegularFile();
    void followsLinksOnlyWhereSafe_data();
    void followsLinksOnlyWhereSafe();
    void failedWriteIsCutBack_data();
    void failedWriteIsCutBack();
    void lineAfterAFragmentStartsOnItsOwn_data();
    void lineAfterAFragmentStartsOnItsOwn();
    void fragmentThatCannotBeCutBackIsEnded_data();
    void fragmentThatCannotBeCutBackIsEnded();
    void heldLockLeavesTheLineOut_data();
    void heldLockLeavesTheLineOut();
    void lockFreedDuringTheWaitIsTaken();
    void rootAppendsOnlyWhereTheUserCannotLeadIt_data();
    void rootAppendsOnlyWhereTheUserCannotLeadIt();
    void rootMakesNoFolderInAnotherUsersHome_data();
    void rootMakesNoFolderInAnotherUsersHome();
};

void TestRecordFileSafety::refusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO nobody reads") << "fifo";
    QTest::newRow("link to a character device") << "device";
}

// A FIFO with no reader would block an open for writing, and a link to /dev/null leads to a
// character device; Append must refuse both with "not a regular file".
void TestRecordFileSafety::refusesWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(name.constData(), 0600) == 0);
    else
        QVERIFY(::symlink("/dev/null", name.constData()) == 0);

    // An append that waits for a reader would never end: run it aside, and free it if it waits.
    QString error;
    // Running the append on another thread means a blocked open cannot hang the whole test run.
    auto append = std::async(std::launch::async,
                             [&] { return ConfigurationRecord(path).Append(Entry(), &error); });
    if (append.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Opening a non-blocking reader lets a writer blocked on the FIFO go on, so the thread can
        // be joined before the test fails.
        const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        append.wait();
        ::close(reader);
        QFAIL("the append waited for a reader");
    }
    QVERIFY(!append.get());
    QVERIFY2(error.contains(QLatin1String("not a regular file")), qPrintable(error));
}

// In a sticky, world-writable folder a link is followed only when it belongs to the caller or to
// the folder's owner (the kernel's rule); nowhere is a user's link followed to another user's file.
void TestRecordFileSafety::followsLinksOnlyWhereSafe_data()
{
    // From the rows: root's own link is followed in a shared folder; another user's link is not
    // followed there even to their own file. Outside shared folders, another user's link is
    // followed only to a file of that user.
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("linkOfOther");
    QTest::addColumn<bool>("fileOfOther"); // the file the link names is the other user's
    QTest::addColumn<bool>("followed");
    QTest::newRow("shared folder, other's link") << 01777 << true << false << false;
    QTest::newRow("shared folder, own link") << 01777 << false << false << true;
    QTest::newRow("shared folder, other's link to their own file")
        << 01777 << true << true << false;
    QTest::newRow("sticky folder only its owner writes, other's link to their own file")
        << 01755 << true << true << true;
    QTest::newRow("plain folder, other's link to root's file") << 0777 << true << false << false;
    QTest::newRow("plain folder, other's link to their own file") << 0777 << true << true << true;
}

void TestRecordFileSafety::followsLinksOnlyWhereSafe()
{
    QFETCH(int, folderMode);
    QFETCH(bool, linkOfOther);
    QFETCH(bool, fileOfOther);
    QFETCH(bool, followed);
    // lchown and chown to another user need root.
    if (::geteuid() != 0)
        QSKIP("links of another user can only be made by root");
    QTemporaryDir dir;
    const QString shared = dir.filePath("shared");
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), mode_t(folderMode)) == 0);
    const QString victim = dir.filePath("victim");
    // The victim stands in for a file the record must not touch; its content is compared byte for
    // byte afterwards.
    WriteAll(victim, "root:x:0:0\r\n");
    if (fileOfOther)
        QVERIFY(::chown(QFile::encodeName(victim).constData(), kUser, kGroup) == 0);
    const QByteArray link = QFile::encodeName(shared + "/record.csv");
    QVERIFY(::symlink(QFile::encodeName(victim).constData(), link.constData()) == 0);
    // lchown changes the owner of the link itself, not of the file it names.
    if (linkOfOther)
        QVERIFY(::lchown(link.constData(), kUser, kGroup) == 0);

    QString error;
    QCOMPARE(ConfigurationRecord(shared + "/record.csv").Append(Entry(), &error), followed);
    // The victim must be unchanged exactly when the link was refused; when it was followed, the
    // entry went into the victim.
    QCOMPARE(ReadAll(victim) == "root:x:0:0\r\n", !followed);
    if (!followed)
        QVERIFY2(error.contains(QLatin1String("link")) ||
                     error.contains(QLatin1String("another user")),
                 qPrintable(error));
}

// 0 makes the first write fail at once; 17 lets part of the line reach the file before ENOSPC.
void TestRecordFileSafety::failedWriteIsCutBack_data()
{
    QTest::addColumn<int>("takenBeforeFailure"); // bytes the disk takes before it is full
    QTest::newRow("nothing taken") << 0;
    QTest::newRow("part of the line") << 17;
}

void TestRecordFileSafety::failedWriteIsCutBack()
{
    QFETCH(int, takenBeforeFailure);
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    QVERIFY(ConfigurationRecord(path).Append(Entry()));
    const QByteArray before = ReadAll(path);

    ConfigurationRecord full(path);
    int left = takenBeforeFailure;
    // SetWriteFunction replaces the write Append uses. This one passes on at most `left` bytes in
    // total, then fails every call with ENOSPC, like a disk that fills up.
    full.SetWriteFunction([&left](int fd, const void* bytes, size_t count) -> ssize_t {
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = ::write(fd, bytes, std::min<size_t>(count, size_t(left)));
        left -= int(n);
        return n;
    });
    QString error;
    // The error must carry the system's text for ENOSPC.
    QVERIFY(!full.Append(Entry(), &error));
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(error));
    // The first append made the header and one line. The failed append must cut the file back to
    // exactly that, removing the 17 bytes.
    QCOMPARE(ReadAll(path), before);

    // A later working append then lands straight after the old content, with nothing between them.
    QVERIFY(ConfigurationRecord(path).Append(Entry()));
    QCOMPARE(ReadAll(path), before + ConfigurationRecord::CsvLine(Entry()));
}

// content is what the file already holds; joint is what Append must write before its own line. A
// lone LF, or a CRLF inside an open quote, is not a line end. A trailing quote after text counts
// as closing the field. A file that is not empty gets no header.
void TestRecordFileSafety::lineAfterAFragmentStartsOnItsOwn_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("joint"); // what goes before the new line
    QTest::newRow("half a line") << ConfigurationRecord::HeaderLine() + "2024-05-06T07:0"
                                 << QByteArray("\r\n");
    QTest::newRow("LF only, edited by hand") << ConfigurationRecord::HeaderLine() + "x,y\n"
                                             << QByteArray("\r\n");
    QTest::newRow("one byte") << QByteArray("x") << QByteArray("\r\n");
    QTest::newRow("whole lines") << ConfigurationRecord::HeaderLine() << QByteArray();
    QTest::newRow("cut inside a quoted field")
        << ConfigurationRecord::HeaderLine() + "2024-05-06T07:08:09+09:00,window,1,,,\"115200 8N"
        << QByteArray("\"\r\n");
    QTest::newRow("cut after a quoted field's own line end")
        << ConfigurationRecord::HeaderLine() + "x,\"MOD OK\nMOD" << QByteArray("\"\r\n");
    QTest::newRow("cut between a doubled quote")
        << ConfigurationRecord::HeaderLine() + "x,\"say \"" << QByteArray("\r\n");
    QTest::newRow("cut after a closed quoted field")
        << ConfigurationRecord::HeaderLine() + "x,\"a,b\",MO" << QByteArray("\r\n");
    QTest::newRow("cut between CR and LF")
        << ConfigurationRecord::HeaderLine() + "x,y\r" << QByteArray("\n");
    QTest::newRow("quoted field holding CR LF before the cut")
        << ConfigurationRecord::HeaderLine() + "x,\"a\r\nb" << QByteArray("\"\r\n");
    // The open quote lies more than 10,000 bytes before the end, so the scan must look back that
    // far to find that the quote is still open.
    QTest::newRow("fragment longer than one read")
        << ConfigurationRecord::HeaderLine() + "x,\"" + QByteArray(10000, 'm')
        << QByteArray("\"\r\n");
}

// The existing content is kept unchanged; only the joint and the new line follow it.
void TestRecordFileSafety::lineAfterAFragmentStartsOnItsOwn()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, joint);
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    WriteAll(path, content);
    QVERIFY(ConfigurationRecord(path).Append(Entry()));
    QCOMPARE(ReadAll(path), content + joint + ConfigurationRecord::CsvLine(Entry()));
}

// A full disk takes part of a line and the cut-back fails too: the fragment stays, and is ended,
// at once where the disk takes a few more bytes, else before the next line, so that line is a line
// of its own even when the fragment stopped inside a quoted field.
void TestRecordFileSafety::fragmentThatCannotBeCutBackIsEnded_data()
{
    QTest::addColumn<QByteArray>("cutBefore"); // the line is cut just before this text
    QTest::addColumn<bool>("roomForTheEnd");   // the disk takes the fragment's end at once
    QTest::addColumn<QByteArray>("joint");     // what ends the fragment
    QTest::newRow("inside the quoted line settings")
        << QByteArray("N1, no flow") << false << QByteArray("\"\r\n");
    QTest::newRow("inside the quoted line settings, ended at once")
        << QByteArray("N1, no flow") << true << QByteArray("\"\r\n");
    QTest::newRow("between a doubled quote in the received text")
        << QByteArray("\"MOD\"\"\"") << false << QByteArray("\r\n");
    QTest::newRow("inside an unquoted field")
        << QByteArray("knowledged") << false << QByteArray("\r\n");
    QTest::newRow("between CR and LF") << QByteArray("\n") << false << QByteArray("\n");
}

// The quoted received text gives the line doubled quotes, so some cut points fall inside quoted
// fields.
void TestRecordFileSafety::fragmentThatCannotBeCutBackIsEnded()
{
    QFETCH(QByteArray, cutBefore);
    QFETCH(bool, roomForTheEnd);
    QFETCH(QByteArray, joint);
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    QVERIFY(ConfigurationRecord(path).Append(Entry()));
    const QByteArray before = ReadAll(path);
    RecordEntry quoted = Entry();
    quoted.received = "say \"MOD\"";
    const QByteArray line = ConfigurationRecord::CsvLine(quoted);
    // taken is how many bytes of the line the disk accepts: everything before cutBefore.
    const qsizetype taken = line.lastIndexOf(cutBefore);
    QVERIFY(taken > 0);

    ConfigurationRecord full(path);
    // failures counts the ENOSPC returns. With roomForTheEnd only the first write after the cut
    // fails; otherwise every later write fails.
    int failures = 0; // the disk fails once, or for good
    qsizetype left = taken;
    full.SetWriteFunction([&](int fd, const void* bytes, size_t count) -> ssize_t {
        if (left == 0 && (failures == 0 || !roomForTheEnd)) {
            ++failures;
            errno = ENOSPC;
            return -1;
        }
        // After the first failure, writes go through whole, so the fragment's end can reach the
        // disk in a single call.
        const size_t n = failures == 0 ? std::min<size_t>(count, size_t(left)) : count;
        left -= qsizetype(n);
        return ::write(fd, bytes, n);
    });
    // Truncation always fails with EIO, so the fragment cannot be removed and must be ended
    // instead.
    full.SetTruncateFunction([](int, off_t) {
        errno = EIO;
        return -1;
    });
    // The test also requires Append to log this warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("a part line could not be cut off"));
    QVERIFY(!full.Append(quoted));
    // With room, the joint follows the fragment at once; without room, the file ends with the bare
    // fragment.
    QCOMPARE(ReadAll(path), before + line.left(taken) + (roomForTheEnd ? joint : QByteArray()));

    // Either way the next working append leaves exactly one joint after the fragment. When the
    // fragment was already ended, it adds no second joint.
    QVERIFY(ConfigurationRecord(path).Append(Entry()));
    QCOMPARE(ReadAll(path),
             before + line.left(taken) + joint + ConfigurationRecord::CsvLine(Entry()));
}

// Another program holds the record's lock and keeps it: the line waits a bounded time, or less
// once a stop is asked, and is left out with the reason; the file stays as it was.
void TestRecordFileSafety::heldLockLeavesTheLineOut_data()
{
    // The stop rows use a ten-minute wait, so only the stop can end them in time.
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("stopAfterMs"); // -1: no stop; 0: asked before the line
    QTest::addColumn<QString>("reason");
    QTest::newRow("the wait runs out") << 50 << -1 << "another program holds the lock";
    QTest::newRow("stop asked before the line")
        << 600000 << 0 << "stopped while another program held the lock";
    QTest::newRow("stop asked during the wait")
        << 600000 << 50 << "stopped while another program held the lock";
}

void TestRecordFileSafety::heldLockLeavesTheLineOut()
{
    QFETCH(int, waitMs);
    QFETCH(int, stopAfterMs);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    QVERIFY(ConfigurationRecord(path).Append(Entry()));
    const QByteArray before = ReadAll(path);
    // Holds the record's lock on path until Release, outside the ConfigurationRecord under test.
    HeldLock holder(path);
    QVERIFY(holder.Held());
    // A byte written to this pipe is the stop: its read end is handed to SetLockWait.
    int stop[2];
    QVERIFY(::pipe2(stop, O_CLOEXEC) == 0);
    const ScopedFd stopRead(stop[0]);
    ScopedFd stopWrite(stop[1]);
    // A stop already pending must end the wait before it starts.
    if (stopAfterMs == 0)
        QCOMPARE(::write(stopWrite.get(), "x", 1), ssize_t(1));

    ConfigurationRecord record(path);
    record.SetLockWait(std::chrono::milliseconds(waitMs), nullptr, stopRead.get());
    QString error;
    // The append runs aside so this thread can send the stop while Append waits.
    auto append = std::async(std::launch::async, [&] { return record.Append(Entry(), &error); });
    if (stopAfterMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
        QCOMPARE(::write(stopWrite.get(), "x", 1), ssize_t(1));
    }
    // If Append overruns, releasing the lock lets the thread finish, since the std::async future
    // blocks on destruction.
    if (append.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        holder.Release(); // frees the append
        append.wait();
        QFAIL("the line waited for the lock past its limit");
    }
    QVERIFY(!append.get());
    // The reason must open the error and the path must appear in it.
    QVERIFY2(error.startsWith(reason) && error.contains(path), qPrintable(error));
    holder.Release();
    // The line is left out entirely: the file keeps only the first append.
    QCOMPARE(ReadAll(path), before);
}

// The wait is ten minutes but the lock is freed after 50 ms. Append must take it within 60 s, not
// sit out the whole wait.
void TestRecordFileSafety::lockFreedDuringTheWaitIsTaken()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    QVERIFY(ConfigurationRecord(path).Append(Entry()));
    const QByteArray before = ReadAll(path);
    HeldLock holder(path);
    QVERIFY(holder.Held());

    ConfigurationRecord record(path);
    record.SetLockWait(std::chrono::minutes(10));
    QString error;
    auto append = std::async(std::launch::async, [&] { return record.Append(Entry(), &error); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.Release();
    QVERIFY(append.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    QVERIFY2(append.get(), qPrintable(error));
    QCOMPARE(ReadAll(path), before + ConfigurationRecord::CsvLine(Entry()));
}

// Root with a user's HOME (sudo -E) appends to that user's record.csv only where nothing the user
// put in their folder leads it to another user's file.
void TestRecordFileSafety::rootAppendsOnlyWhereTheUserCannotLeadIt_data()
{
    planted::AddKindRows("appended", "home");
}

void TestRecordFileSafety::rootAppendsOnlyWhereTheUserCannotLeadIt()
{
    QFETCH(planted::Kind, kind);
    QFETCH(bool, appended);
    if (::geteuid() != 0)
        QSKIP("only root can run in another user's home");
    QTemporaryDir dir;
    planted::Layout layout;
    // Builds .local/share/orbex-util/record.csv under dir in the planted kind, and fills
    // layout.path and layout.victim.
    QVERIFY(
        planted::Plant(dir.path(), {".local", "share", "orbex-util"}, "record.csv", kind, &layout));

    QString error;
    QCOMPARE(ConfigurationRecord(layout.path).Append(Entry(), &error), appended);
    const QByteArray line = ConfigurationRecord::CsvLine(Entry());
    // On refusal, the file the path would lead to keeps root's content, and the error names
    // another user.
    if (!appended) {
        QCOMPARE(ReadAll(layout.victim), planted::kRootsContent);
        QVERIFY2(error.contains(QLatin1String("another user")), qPrintable(error));
        return;
    }
    // An empty victim means nothing was planted in front of the path, so the record is the file at
    // the path itself.
    const QString file = layout.victim.isEmpty() ? layout.path : layout.victim;
    // With nothing planted, Append creates the file with a header; an existing user's file gets
    // only the line, without a header.
    QCOMPARE(ReadAll(file), kind == planted::Kind::Nothing
                                ? ConfigurationRecord::HeaderLine() + line
                                : planted::kUsersContent + line);
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &info) == 0);
    // Root's append must not take the file over: a file Append creates belongs to the user from
    // the start.
    QCOMPARE(info.st_uid, planted::kUser); // the user's file still, or from the start
    // A second append must also succeed on the file root left behind.
    QVERIFY2(ConfigurationRecord(layout.path).Append(Entry(), &error), qPrintable(error));
}

void TestRecordFileSafety::rootMakesNoFolderInAnotherUsersHome_data()
{
    QTest::addColumn<bool>("homeOfOther");
    QTest::newRow("another user's home") << true;
    QTest::newRow("root's own folder") << false;
}

void TestRecordFileSafety::rootMakesNoFolderInAnotherUsersHome()
{
    QFETCH(bool, homeOfOther);
    if (::geteuid() != 0)
        QSKIP("only root can run in another user's home");
    QTemporaryDir dir;
    // The home is root's own unless it is handed to kUser below.
    const QString home = dir.filePath("home");
    QVERIFY(QDir().mkdir(home));
    if (homeOfOther)
        QVERIFY(::chown(QFile::encodeName(home).constData(), kUser, kGroup) == 0);
    QString error;
    const bool appended =
        ConfigurationRecord(home + "/.local/share/orbex-util/record.csv").Append(Entry(), &error);
    // In another user's home, Append must fail before making any folder, so .local must not exist;
    // in root's own folder it creates the path and appends.
    QCOMPARE(appended, !homeOfOther);
    QCOMPARE(QFileInfo::exists(home + "/.local"), !homeOfOther);
    // The error must name the home it refused to write into.
    if (homeOfOther)
        QVERIFY2(error.contains(home), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestRecordFileSafety)
#include "tst_recordfilesafety.moc"
