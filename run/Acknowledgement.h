// Whether the module answered a transmission, by the one rule of both front ends: a command awaits
// its answer from the moment its first character goes out, and it is answered by received text
// that is taken after that moment while the text the front end keeps holds "MOD". The window keeps
// its Receive pane (which remembers "MOD" until it is cleared, so any later reply counts), a
// command-line run the text received since the run began. So a module that answers the first
// command and then falls silent has not answered the last one. The flag itself is the front end's
// (the window's m_bAckSeen); the transmission clears it as each line starts, the receive path sets
// it. The flag is atomic: a line starting and text taken are ordered, whichever comes first.
#pragma once

#include <atomic>

class Acknowledgement {
public:
    explicit Acknowledgement(std::atomic<bool>& flag) : m_flag(flag) {}
    Acknowledgement(const Acknowledgement&) = delete;
    Acknowledgement& operator=(const Acknowledgement&) = delete;

    // A transmission begins: no command awaits an answer yet (one that sends nothing is not
    // found unanswered).
    void TransmissionBegins() { m_flag.store(true); }
    // A command's first character is about to go out: from now on it awaits its answer.
    void CommandStarting() { m_flag.store(false); }
    // Received text was taken (maybe none: a notification that brought nothing shown);
    // `textHoldsToken` is whether the front end's text now holds "MOD".
    void Received(bool textHoldsToken)
    {
        if (textHoldsToken)
            m_flag.store(true);
    }
    // The check: the last command began has had its answer (or none was sent).
    bool Answered() const { return m_flag.load(); }

private:
    std::atomic<bool>& m_flag;
};
