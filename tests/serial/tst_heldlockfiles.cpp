// The paths a signal's cleanup removes: a bench holds one lock file per port, and the demo its
// links and their folder, every one of them kept.
#include "serial/HeldLockFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

class TestHeldLockFiles : public QObject {
    Q_OBJECT

private slots:
    void aBenchOfPorts_getsASlotEach();
};

void TestHeldLockFiles::aBenchOfPorts_getsASlotEach()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 254 ports' lock files, 64 simulated modules' links and their folder.
    constexpr int kPaths = 254 + 64 + 1;
    std::vector<int> taken;
    for (int i = 0; i < kPaths; ++i) {
        const std::string path =
            QFile::encodeName(dir.filePath(QString("LCK..tty%1").arg(i))).toStdString();
        const int slot =
            i < 254 ? HeldLockFiles::Add(path) : HeldLockFiles::AddTemporary(path, i == kPaths - 1);
        QVERIFY2(slot >= 0, qPrintable(QString("path %1 has no slot").arg(i)));
        taken.push_back(slot);
    }
    for (int slot : taken)
        HeldLockFiles::Remove(slot);
}

QTEST_GUILESS_MAIN(TestHeldLockFiles)
#include "tst_heldlockfiles.moc"
