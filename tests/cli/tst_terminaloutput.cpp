// What the built program writes where a person reads it: a module's answer full of terminal
// controls reaches a terminal only as visible escapes, and the program's own lines (the verdict,
// a bench's and find's result lines) each start a line of their own; into a pipe the text stays
// as received; a reader that closes its pipe early ends the program without a word.
#include "support/ProgramRun.h"
#include "support/PtyPair.h"

#include "module/TerminalText.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRunTimeoutMs = 60000;

// Everything a terminal might obey, then "MOD" so the run is acknowledged, and no line end, so
// the answer leaves the terminal inside a line with its text hidden (SGR 8).
const QByteArray kHostileAnswer = "\x1b]0;owned\x07"           // the window's title
                                  "\x1b]52;c;cm0gLXJmIH4K\x07" // the clipboard
                                  "\x1b[2J\x1b[H"              // the screen cleared
                                  "\x1b[6n"                    // a reply typed into the shell
                                  "\x1b[8mMOD OK PW03 "        // what follows hidden
                                  "\x08\x7f\x80"               // BS, DEL, C1 from the line
                                  "\x1b[1A\x1b[2K";            // the line above erased

// A module that answers every line it gets with kHostileAnswer.
class HostileModule {
public:
    HostileModule()
    {
        m_thread = std::thread([this] { Serve(); });
    }
    ~HostileModule()
    {
        m_stop = true;
        m_thread.join();
    }
    PtyPair& Pty() { return m_pty; }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd fd{m_pty.Master(), POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0)
                continue;
            if (!(fd.revents & POLLIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no slave open yet
                continue;
            }
            char chunk[256];
            const ssize_t n = ::read(m_pty.Master(), chunk, sizeof chunk);
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] == '\n')
                    m_pty.Send(kHostileAnswer);
            }
        }
    }

    PtyPair m_pty;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A raw control the terminal would obey: any C0 but TAB, LF and CR, DEL, or C1 in UTF-8.
QByteArray RawControls(const QByteArray& bytes)
{
    QByteArray found;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool c0 = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
        const bool c1 = byte == 0xC2 && i + 1 < bytes.size() &&
                        static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
        if (c0 || byte == 0x7F || c1)
            found += bytes.mid(i, c1 ? 2 : 1).toHex() + ' ';
    }
    return found;
}

} // namespace

class TestTerminalOutput : public QObject {
    Q_OBJECT

private slots:
    void init();
    void hostileAnswer_onATerminalShowsEscapes_data();
    void hostileAnswer_onATerminalShowsEscapes();
    void hostileAnswer_intoAPipeStaysAsReceived();
    void closedPipe_endsSilently();

private:
    QDir Ports() const { return QDir(m_dir->filePath("ports")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTerminalOutput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(program_run::MakeFolders(*m_dir));
}

void TestTerminalOutput::hostileAnswer_onATerminalShowsEscapes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArrayList>("ownLines"); // each starts a line of the terminal
    QTest::newRow("send") << QStringList{"send", "show-settings", "--port", "COM5", "--wait", "0.5"}
                          << QByteArrayList{};
    QTest::newRow("configure, its verdict")
        << QStringList{"configure", "--power", "03", "--port", "COM5"}
        << QByteArrayList{"acknowledged"};
    QTest::newRow("a bench's lines")
        << QStringList{"configure", "--power", "03", "--port", "COM5", "--port", "COM6"}
        << QByteArrayList{"COM5\t", "COM6\t", "2 ports: 2 acknowledged"};
    QTest::newRow("find's line") << QStringList{"find", "--port", "COM5", "--rates", "115200"}
                                 << QByteArrayList{"COM5\t"};
}

// Standard output and standard error are one terminal, as in a shell.
void TestTerminalOutput::hostileAnswer_onATerminalShowsEscapes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArrayList, ownLines);
    HostileModule com5, com6;
    QVERIFY(com5.Pty().MapAs(Ports(), 5));
    QVERIFY(com6.Pty().MapAs(Ports(), 6));
    PtyPair terminal;
    QVERIFY(terminal.IsValid());
    // Held open by the test too, so what the program wrote stays readable after it ends.
    const int held = ::open(QFile::encodeName(terminal.SlavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(held >= 0);
    const QByteArray path = QFile::encodeName(terminal.SlavePath());
    QProcess process;
    program_run::Start(process, *m_dir, arguments, program_run::Environment(*m_dir),
                       program_run::Pauses::Short, [path] {
                           const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
                           ::dup2(fd, STDOUT_FILENO);
                           ::dup2(fd, STDERR_FILENO);
                           ::close(fd);
                       });
    process.closeWriteChannel();
    QByteArray shown;
    QElapsedTimer timer;
    timer.start();
    while (!process.waitForFinished(20) && timer.elapsed() < kRunTimeoutMs)
        shown += terminal.Receive(0);
    shown += terminal.Receive(100);
    ::close(held);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, shown.constData());

    QVERIFY2(RawControls(shown).isEmpty(), (RawControls(shown) + "in: " + shown).constData());
    QVERIFY2(shown.contains("\\e]0;owned\\a\\e]52;c;cm0gLXJmIH4K\\a\\e[2J\\e[H\\e[6n\\e[8mMOD OK "
                            "PW03 \\b\\x7f\\x80\\e[1A\\e[2K"),
             shown.constData());
    // The terminal ends its lines with CR LF.
    for (const QByteArray& own : ownLines)
        QVERIFY2(("\r\n" + shown).contains("\r\n" + own),
                 (own + " not at a line's start in: " + shown));

    // The record keeps the same escapes.
    const QByteArrayList record = program_run::RecordLines(*m_dir);
    QVERIFY(record.size() >= 2);
    QVERIFY2(record.last().contains("\\e]0;owned\\a"), record.last().constData());
    QVERIFY2(RawControls(record.last()).isEmpty(), record.last().constData());
}

// Into a pipe the text is the Receive pane's, byte for byte: a script gets what the module sent.
void TestTerminalOutput::hostileAnswer_intoAPipeStaysAsReceived()
{
    HostileModule com5;
    QVERIFY(com5.Pty().MapAs(Ports(), 5));
    const program_run::Result result =
        program_run::Run(*m_dir, {"send", "show-settings", "--port", "COM5", "--wait", "0.5"},
                         program_run::Environment(*m_dir), kRunTimeoutMs);
    QCOMPARE(result.exitCode, 0);
    TerminalText pane;
    QCOMPARE(result.out, pane.Decode(kHostileAnswer.constData(), kHostileAnswer.size()).toUtf8());
}

// `orbex-util ports | head -1`: the reader has gone; the program says nothing of a broken pipe and
// ends with the status a lost output gives.
void TestTerminalOutput::closedPipe_endsSilently()
{
    PtyPair port; // something for ports to list
    QVERIFY(port.MapAs(Ports(), 5));
    QProcess process;
    program_run::Start(process, *m_dir, {"ports"}, program_run::Environment(*m_dir),
                       program_run::Pauses::Short, [] {
                           int ends[2];
                           if (::pipe(ends) != 0)
                               ::_exit(127);
                           ::close(ends[0]);
                           ::dup2(ends[1], STDOUT_FILENO);
                           ::close(ends[1]);
                       });
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.isEmpty(), err.constData());
    QCOMPARE(process.exitCode(), 7); // the status still says the output was not written
}

QTEST_GUILESS_MAIN(TestTerminalOutput)
#include "tst_terminaloutput.moc"
