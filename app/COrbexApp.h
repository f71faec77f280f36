// The application object: runs the main window modally; when it ends, the program ends.
#pragma once

#include <QApplication>

class COrbexApp : public QApplication {
    Q_OBJECT
public:
    COrbexApp(int& argc, char** argv);

    // Always false: the program ends when the main window's modal run ends.
    bool InitInstance();

    // Demo mode: the main window connects to this COM number, whatever config.ini names, records
    // nothing and saves nothing (Port Setting's choice holds for this run alone).
    void SetDemoComPort(int comNumber) { m_demoComPort = comNumber; }
    // The Receive pane's line limit, 0 for none; the window's own default unless set.
    void SetScrollbackLines(qint64 lines) { m_scrollbackLines = lines; }

    // Readable once the program is asked to stop (a signal): the window then closes as Exit
    // closes it, a run under way stopped and recorded. -1: nothing asks.
    void SetStopDescriptor(int fd) { m_stopFd = fd; }

private:
    int m_demoComPort = 0;
    int m_stopFd = -1;
    qint64 m_scrollbackLines = -1; // -1: not set
};
