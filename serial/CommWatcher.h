// The receive watcher of one open link: waits for serial events on the port, drains the input
// queue when bytes have arrived and hands each chunk to the link's receiver. One object per
// watcher thread; it knows the link only as a WatchedLink and uses its port under the link's lock.
#pragma once

#include "serial/SerialDevice.h"
#include "serial/WatchedLink.h"

#include <cstdint>

class CommWatcher {
public:
    explicit CommWatcher(WatchedLink& link);

    // The watcher's loop, while the link is open. 1 after its loop, 0 when it could not start
    // watching.
    unsigned Run();

    // What the watcher does with one event word: the first matching row of its table wins.
    enum class WatchAction { None, Drain, TxIdle };
    static WatchAction ActionFor(std::uint32_t eventWord);

private:
    bool SetCommMask(int waitSet);
    std::uint32_t WaitCommEvent(int waitSet, bool idleBefore, LineCounters& events, bool& hungUp);
    // Hands over every chunk the link reads now; true when there was at least one.
    bool Deliver(char* buffer, bool& readHungUp);

    WatchedLink& m_link;
};
