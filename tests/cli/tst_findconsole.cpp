// find and the kernel's console of this machine: given as a port it is reported skipped and never
// opened, so nothing reaches the boot console (or its login).
#include "support/ProgramRun.h"

#include "ports/KernelConsole.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestFindConsole : public QObject {
    Q_OBJECT
private slots:
    void consoleIsSkipped();
};

void TestFindConsole::consoleIsSkipped()
{
    const QStringList names = KernelConsole::ActiveNames();
    QString device;
    for (const QString& name : names)
        if (QFileInfo::exists(QStringLiteral("/dev/") + name))
            device = QStringLiteral("/dev/") + name;
    if (device.isEmpty())
        QSKIP("this machine names no console device");
    QTemporaryDir dir;
    QVERIFY(program_run::MakeFolders(dir));
    const program_run::Result result = program_run::Run(
        dir, {"find", "--port", device, "--rates", "115200"}, program_run::Environment(dir), 60000);
    QCOMPARE(result.out.count('\n'), 1);
    QVERIFY2(result.out.endsWith("\t" + device.toUtf8() + "\tskipped\n"), result.out.constData());
    QCOMPARE(result.exitCode, 3);                     // no port could be opened
    QVERIFY(program_run::RecordLines(dir).isEmpty()); // not a single try
}

QTEST_GUILESS_MAIN(TestFindConsole)
#include "tst_findconsole.moc"
