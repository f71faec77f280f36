// The one wait between two modules of a --repeat series, on 1 to N ports: Enter on the input,
// given after a port's result, starts that port's next module; a port that goes away and comes
// back starts its next module by itself; a stop or the end of the input ends the series. The input
// is read only while a port waits, so what was typed before a port's result never counts for it,
// and a writer that never stops (`yes |`) is read no faster than modules are configured. Every
// wait is a pause of the run clock, woken by the stop, the input or another port's read of it.
#pragma once

#include "module/RunClock.h"
#include "serial/EventFd.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

class ModuleRounds {
public:
    // How often a waiting port looks whether its device has gone or come back.
    static constexpr std::chrono::milliseconds kDevicePollInterval{200};

    // `inputFd`: where Enter comes from (-1: nowhere); `stopFd` (-1: none) ends every wait.
    ModuleRounds(RunClock& clock, int inputFd, int stopFd);
    ModuleRounds(const ModuleRounds&) = delete;
    ModuleRounds& operator=(const ModuleRounds&) = delete;

    // What the wait needs of one port; any thread.
    struct Port {
        std::function<bool()> present;          // whether its device is there now
        std::function<void(bool gone)> waiting; // the wait begins (gone: the device is away)
        std::function<void()> wentAway;         // its device has gone; told once per wait
    };
    enum class Next { Module, End };
    struct Outcome {
        Next next = Next::End;
        int waitError = 0; // End because a wait could not be made: its errno
    };

    // A port's result is in: returns the round it has seen, after which an Enter counts for it.
    // What the input holds now was typed before the result, and is dropped unless another port
    // waits to count it; the end of the input ends the series.
    int ResultIn();
    // The round now (for a port that waits anew after an open that failed).
    int Round() const;
    // Waits for a round after `seen` while the device is there (an Enter given while it is away
    // does not count), or for the device to go away and come back; `wentAway`: it has gone
    // already (lost during the run).
    Outcome Wait(const Port& port, bool wentAway, int seen);
    // Whether the input has ended (or failed).
    bool Ended() const;

private:
    // Reads what the input holds now: each LF a round, the end (or a failure) ends the series;
    // the waiting ports but `reader` are woken when that changed anything. `countRounds` false
    // drops what was read. m_mutex held.
    void ReadInput(bool countRounds, const EventFd* reader);
    bool Stopped() const;

    RunClock& m_clock;
    int m_inputFd;
    int m_stopFd;
    mutable std::mutex m_mutex;
    int m_round = 0; // guarded by m_mutex, as everything below
    bool m_ended = false;
    std::vector<const EventFd*> m_waiting; // one wake event per waiting port
};
