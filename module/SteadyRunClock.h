// The window's run clock on the monotonic clock: each pause and sleep lasts at least its time.
#pragma once

#include "module/RunClock.h"
#include "module/RunPause.h"

class SteadyRunClock final : public RunClock {
public:
    bool Pause(std::chrono::nanoseconds duration) override;
    void Sleep(std::chrono::nanoseconds duration) override;
    void Stop() override;

private:
    RunPause m_pause;
};
