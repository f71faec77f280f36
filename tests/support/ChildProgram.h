// This test program started again as another program, through posix_spawn rather than QProcess:
// ThreadSanitizer takes QProcess's vfork-style start for a fork of the parent itself and then
// refuses every new thread. The test writes to the child's standard input and reads lines from
// its standard output. Started as root, the child can drop to the user nobody, to meet what an
// ordinary user's program meets.
#pragma once

#include "serial/ScopedFd.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Starts the test program with `variable=value` added to this process's environment; with
    // asNobody the child drops to the user nobody first (DropToNobodyIfAsked, from root only).
    bool Start(const char* variable, const QByteArray& value, bool asNobody = false)
    {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return false;
        ScopedFd inputRead(input[0]);
        m_input.Reset(input[1]);
        if (::pipe2(output, O_CLOEXEC) != 0)
            return false;
        m_output.Reset(output[0]);
        ScopedFd outputWrite(output[1]);

        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        environment.push_back(std::string(variable) + "=" + value.toStdString());
        if (asNobody)
            environment.push_back(std::string(kAsNobodyVariable) + "=1");
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program =
            QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
        char* argv[] = {program.data(), nullptr};

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, inputRead.get(), STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
        const int result =
            ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (result != 0)
            m_pid = 0;
        return result == 0;
    }

    pid_t Pid() const { return m_pid; }

    // In the child's main, before anything else: when started asNobody, becomes the user and group
    // nobody for good (no supplementary groups), as an ordinary user's program runs. False when
    // that was asked and could not be done.
    static bool DropToNobodyIfAsked()
    {
        if (!std::getenv(kAsNobodyVariable))
            return true;
        constexpr uid_t kNobody = 65534;
        return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
               ::geteuid() == kNobody;
    }

    bool Write(const QByteArray& bytes)
    {
        return ::write(m_input.get(), bytes.constData(), bytes.size()) == bytes.size();
    }
    void CloseInput() { m_input.Reset(); }

    // The next line of the child's output without its newline; empty when none came in time.
    QByteArray ReadLine(int timeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int newline = m_pending.indexOf('\n');
            if (newline >= 0) {
                const QByteArray line = m_pending.left(newline);
                m_pending.remove(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd fd{m_output.get(), POLLIN, 0};
            if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0)
                return {};
            char chunk[256];
            const ssize_t n = ::read(m_output.get(), chunk, sizeof chunk);
            if (n <= 0)
                return {};
            m_pending.append(chunk, n);
        }
    }

    // Waits up to timeoutMs for the child to end; its wait status, or -1 when it did not end.
    int WaitForEnd(int timeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

private:
    static constexpr const char* kAsNobodyVariable = "ORBEX_TEST_AS_NOBODY";

    pid_t m_pid = 0;
    bool m_ended = false;
    ScopedFd m_input;  // the child's standard input
    ScopedFd m_output; // the child's standard output
    QByteArray m_pending;
};
