// The progress protocol every long-running operation reports through.
//
// Operations nest; only the outermost one drives the position, so a batch run
// inside a synchronisation still shows a single bar.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TProgress
{
public:
    int32_t Level = 0;
    bool AllowAbort = true;
    int32_t AbortLevel = 0;
    int32_t Position = 0;
    uint32_t StartTick = 0;
    uint32_t Delay = 0;

    std::function<void(TProgress *Sender, int Max)> OnBegin;
    std::function<void(TProgress *Sender)> OnEnd;
    std::function<void(TProgress *Sender, int Position)> OnPosition;
    std::function<void(TProgress *Sender, const std::string &Text)> OnText;

    bool Active() const { return Level > 0; }
    void BeginProgress(int Max, const std::string &Text);
    // False once the user asked to stop this operation or an enclosing one.
    bool Step(int N = 1);
    void Abort();
    void EndProgress();
    void EndAll();
    void SetText(const std::string &Text);

private:
    void Report(bool Force);
};

extern TProgress Progress;
