// A run's receiver for its port's link: hands what arrives, as the Receive pane shows it, to a
// printer if it has one, and keeps what a run needs: whether the last command was answered (by
// the window's rule, Acknowledgement, with the text received since the run began as the text that
// remembers "MOD"), the text for the record, and whether the device went away. The watcher thread
// calls in; the run's thread reads under the same lock.
#pragma once

#include "module/TerminalText.h"
#include "run/Acknowledgement.h"
#include "serial/CComm.h"
#include "serial/CommReceiver.h"
#include "serial/EventFd.h"

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

class RunReceiver final : public CommReceiver {
public:
    // Called on the watcher thread with each piece of text as it arrives; may be empty, then the
    // text is only kept.
    using Print = std::function<void(const QString& text)>;
    RunReceiver(CComm& comm, Print print = {});

    void CommReceived(int count) override;
    void CommLinkLost() override;
    // Said on standard error: the only messages the link gives are for the user.
    void CommMessageBox(const QString& text, const QString& caption) override;
    void CommAbandonPending() override {}

    // A new run: forgets the acknowledgement and the text so far, and a lost link of the last one.
    void BeginRun();
    // The run's transmission keeps it as its lines start.
    Acknowledgement& Ack() { return m_ack; }
    bool AckSeen() const { return m_ack.Answered(); }
    // The text received since the run began (its first 4,096 characters).
    QString RunText() const;
    bool LinkLost() const { return m_linkLost.load(); }
    // Readable once the link was lost, so a wait wakes.
    int LinkLostDescriptor() const { return m_linkLostEvent.Descriptor(); }

private:
    static constexpr qsizetype kKeptChars = 4096;

    CComm& m_comm;
    Print m_print;
    mutable std::mutex m_mutex;
    TerminalText m_text;      // guarded by m_mutex
    QString m_runText;        // guarded by m_mutex
    QString m_tail;           // last characters received, for a token split across chunks
    bool m_tokenHeld = false; // "MOD" was received since the run began; guarded by m_mutex
    std::atomic<bool> m_ackSeen{false};
    Acknowledgement m_ack{m_ackSeen};
    std::atomic<bool> m_linkLost{false};
    EventFd m_linkLostEvent;
};
