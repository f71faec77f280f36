#include "module/SteadyRunClock.h"

#include "module/PacedSender.h"

bool SteadyRunClock::Pause(std::chrono::nanoseconds duration)
{
    return m_pause.Wait(duration);
}

void SteadyRunClock::Sleep(std::chrono::nanoseconds duration)
{
    PacedSender::SleepAtLeast(duration);
}

void SteadyRunClock::Stop()
{
    m_pause.Stop();
}
