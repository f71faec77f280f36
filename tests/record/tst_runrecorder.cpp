// Which record line gets which verdict, and when it is written.
#include "record/RunRecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

RecordEntry Entry(const char* command)
{
    RecordEntry entry;
    entry.time = QDateTime::currentDateTime();
    entry.frontEnd = QString::fromLatin1(record::kWindow);
    entry.commands << QByteArray(command);
    return entry;
}

} // namespace

class TestRunRecorder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void checkDecidesOnlyWhatWasSent();
    void endAllGivesEveryOpenLineItsVerdict();
    void endGivesOneLineItsVerdict();
    void linesListTheCommandsThatWentOut();
    void unwritableRecordWarnsAndGoesOn();

private:
    QStringList Lines() const
    {
        QFile file(m_dir->filePath(QStringLiteral("record.csv")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        lines.removeFirst(); // the header
        lines.removeAll(QString());
        return lines;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RunRecorder> m_recorder;
    QStringList m_warnings;
};

void TestRunRecorder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_warnings.clear();
    m_recorder = std::make_unique<RunRecorder>(
        ConfigurationRecord(m_dir->filePath(QStringLiteral("record.csv"))),
        [this](const QString& text) { m_warnings << text; });
}

void TestRunRecorder::checkDecidesOnlyWhatWasSent()
{
    // A run still sending when a fixed command's check comes is decided by its own check.
    const int run = m_recorder->Begin(Entry("ORBEXPW03"));
    const int fixed = m_recorder->Begin(Entry("ORBEXSS00"));
    m_recorder->Sent(fixed);
    m_recorder->Received(QStringLiteral("MOD SS"));
    m_recorder->Checked(true);
    QCOMPARE(Lines().size(), 1);
    QVERIFY(Lines()[0].contains(QStringLiteral("ORBEXSS00,acknowledged,MOD SS")));

    m_recorder->Received(QStringLiteral(" later"));
    m_recorder->Sent(run);
    m_recorder->Checked(false);
    QCOMPARE(Lines().size(), 2);
    QVERIFY2(Lines()[1].contains(QStringLiteral("ORBEXPW03,not acknowledged,MOD SS later")),
             qPrintable(Lines()[1]));
    QVERIFY(!m_recorder->HasOpenEntries());
    QVERIFY(m_warnings.isEmpty());
}

void TestRunRecorder::endAllGivesEveryOpenLineItsVerdict()
{
    m_recorder->Begin(Entry("ORBEXPW03"));
    m_recorder->Sent(m_recorder->Begin(Entry("ORBEXHH00")));
    m_recorder->EndAll(record::kPortLost);
    const QStringList lines = Lines();
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines)
        QVERIFY(line.contains(QStringLiteral(",port lost,")));
    m_recorder->Checked(true); // nothing is left to decide
    QCOMPARE(Lines().size(), 2);
}

void TestRunRecorder::endGivesOneLineItsVerdict()
{
    // A run whose write failed ends at once; a fixed command sent meanwhile waits for its check.
    const int fixed = m_recorder->Begin(Entry("ORBEXSS00"));
    m_recorder->Sent(fixed);
    const int run = m_recorder->Begin(Entry("ORBEXPW03"));
    m_recorder->End(run, record::kWriteFailed);
    QCOMPARE(Lines().size(), 1);
    QVERIFY2(Lines()[0].contains(QStringLiteral(",ORBEXPW03,write failed,")),
             qPrintable(Lines()[0]));
    m_recorder->End(run, record::kPortLost); // already written: nothing changes
    m_recorder->Checked(true);
    const QStringList lines = Lines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains(QStringLiteral(",ORBEXSS00,acknowledged,")), qPrintable(lines[1]));
}

void TestRunRecorder::linesListTheCommandsThatWentOut()
{
    // Each line lists what its own transmission got out, whatever it was begun with.
    const int stopped = m_recorder->Begin(Entry("ORBEXPW03"));
    const int checked = m_recorder->Begin(Entry("ORBEXSS00"));
    m_recorder->SetCommands(stopped, {"ORBEXPW03", "ORBEXCH00"});
    m_recorder->SetCommands(checked, {});
    m_recorder->Sent(checked);
    m_recorder->Checked(false);
    m_recorder->SetCommands(checked, {"late"}); // already written: nothing changes
    m_recorder->EndAll(record::kStopped);
    const QStringList lines = Lines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(QStringLiteral(",,not acknowledged,")), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral(",ORBEXPW03|ORBEXCH00,stopped,")),
             qPrintable(lines[1]));
}

void TestRunRecorder::unwritableRecordWarnsAndGoesOn()
{
    // A folder where the file should be: nothing can be written, one warning per line.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("record.csv")));
    m_recorder->Sent(m_recorder->Begin(Entry("ORBEXPW03")));
    m_recorder->Checked(true);
    QCOMPARE(m_warnings.size(), 1);
    QVERIFY(!m_recorder->HasOpenEntries());
}

QTEST_APPLESS_MAIN(TestRunRecorder)
#include "tst_runrecorder.moc"
