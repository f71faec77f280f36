// Record lines written on a thread of their own: whoever hands them over never waits for another
// program's lock on the record, they reach the file in the order they were handed over, and none
// is lost when the writer ends: each is written, or reported when it could not be.
#include "record/RecordWriter.h"
#include "record/RunRecorder.h"
#include "serial/EventFd.h"

#include "support/HeldLock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

namespace {

RecordEntry Entry(const char* command)
{
    RecordEntry entry;
    entry.time = QDateTime::currentDateTime();
    entry.frontEnd = QString::fromLatin1(record::kWindow);
    entry.commands << QByteArray(command);
    return entry;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Warnings may come from the writer's thread.
struct Warnings {
    std::mutex mutex;
    QStringList texts;

    RunRecorder::Warn Keep()
    {
        return [this](const QString& text) {
            const std::scoped_lock lock(mutex);
            texts << text;
        };
    }
    QStringList Texts()
    {
        const std::scoped_lock lock(mutex);
        return texts;
    }
};

} // namespace

class TestRecordWriter : public QObject {
    Q_OBJECT
private slots:
    void linesHandedOverAreWrittenOrReported_data();
    void linesHandedOverAreWrittenOrReported();
    void threadThatCannotStartWritesOnTheCallersThread();
};

// Another program keeps the lock while two lines are handed over; then it lets go, or the writer
// ends with its stop asked, which cuts each line's wait short.
void TestRecordWriter::linesHandedOverAreWrittenOrReported_data()
{
    QTest::addColumn<bool>("stopWhileHeld");
    QTest::newRow("the lock let go, then the writer ends") << false;
    QTest::newRow("the writer ends with its stop asked while the lock is held") << true;
}

void TestRecordWriter::linesHandedOverAreWrittenOrReported()
{
    QFETCH(bool, stopWhileHeld);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    HeldLock holder(path);
    QVERIFY(holder.Held());
    EventFd stop;
    QVERIFY(stop.Create());
    ConfigurationRecord record(path);
    record.SetLockWait(std::chrono::minutes(10), nullptr, stop.Descriptor());
    Warnings warnings;
    auto writer = std::make_unique<RecordWriter>();
    RunRecorder recorder(record, warnings.Keep());
    recorder.SetWriter(writer.get());

    auto handOver = std::async(std::launch::async, [&] {
        for (const char* command : {"ORBEXSS00", "ORBEXHH00"}) {
            recorder.Sent(recorder.Begin(Entry(command)));
            recorder.Checked(false);
        }
    });
    if (handOver.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        holder.Release(); // frees the lines
        handOver.wait();
        QFAIL("handing the lines over waited for the lock");
    }
    QCOMPARE(ReadAll(path), QByteArray());

    if (stopWhileHeld)
        stop.Signal();
    else
        holder.Release();
    writer.reset(); // every line handed over is written or reported by now
    const QByteArray lines = ReadAll(path);
    if (stopWhileHeld) {
        QCOMPARE(lines, QByteArray());
        const QStringList texts = warnings.Texts();
        QCOMPARE(texts.size(), 2);
        for (const QString& text : texts)
            QVERIFY2(text.contains(QStringLiteral("stopped while another program held the lock")),
                     qPrintable(text));
        return;
    }
    QCOMPARE(lines.count("\r\n"), 3);
    const qsizetype first = lines.indexOf(",ORBEXSS00,not acknowledged,");
    QVERIFY2(first >= 0 && lines.indexOf(",ORBEXHH00,not acknowledged,") > first,
             lines.constData());
    QCOMPARE(warnings.Texts(), QStringList());
}

void TestRecordWriter::threadThatCannotStartWritesOnTheCallersThread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    int starts = 0;
    RecordWriter writer([&](const std::function<void()>&) -> std::thread {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    Warnings warnings;
    RunRecorder recorder(ConfigurationRecord(path), warnings.Keep());
    recorder.SetWriter(&writer);
    for (const char* command : {"ORBEXSS00", "ORBEXHH00"}) {
        recorder.Sent(recorder.Begin(Entry(command)));
        recorder.Checked(true);
        QVERIFY2(ReadAll(path).contains(QByteArray(",") + command + ",acknowledged,"), command);
    }
    QCOMPARE(starts, 2); // each line tried for a thread again
    QCOMPARE(ReadAll(path).count("\r\n"), 3);
    QCOMPARE(warnings.Texts(), QStringList());
}

QTEST_APPLESS_MAIN(TestRecordWriter)
#include "tst_recordwriter.moc"
