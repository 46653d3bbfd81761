#include "uProgress.h"

#include "uCoreRoutines.h"

TProgress Progress;

void TProgress::BeginProgress(int Max, const std::string &Text)
{
    if (Level++ != 0)
        return;
    AbortLevel = 0;
    Position = 0;
    if (Delay > 0)
        StartTick = TickCount();
    if (OnBegin)
        OnBegin(this, Max);
    if (OnText)
        OnText(this, Text);
    // Without a known length there are no steps to wait for: show it at once.
    Report(Max <= 0);
}

bool TProgress::Step(int N)
{
    if (Level == 1) {
        Position += N;
        Report(false);
    }
    // Outside any operation nobody can have asked to stop.
    return Level == 0 || AbortLevel < Level;
}

void TProgress::Abort()
{
    if (Level > 0 && AllowAbort)
        AbortLevel = Level;
}

void TProgress::EndProgress()
{
    if (Level <= 0)
        return;
    if (--Level != 0)
        return;
    StartTick = 0;
    Position = 0;
    if (OnEnd)
        OnEnd(this);
}

void TProgress::EndAll()
{
    if (Level > 0) {
        Level = 1;
        EndProgress();
    }
}

void TProgress::SetText(const std::string &Text)
{
    if (OnText)
        OnText(this, Text);
}

void TProgress::Report(bool Force)
{
    if (!Force && Delay > 0 && static_cast<uint32_t>(TickCount() - StartTick) < Delay)
        return;
    if (OnPosition)
        OnPosition(this, Position);
}
