/*
 * Checks how nested operations share one TProgress: which calls raise events, what Step returns
 * after an abort, and when positions are held back. The fixture turns each event into a line of
 * text, and tests compare the lines gathered since the last Take, so order and absence of events
 * are both checked. Begin and end calls must pair up, because the nesting level decides whether a
 * call reports anything.
 */
#include "uProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every event as a line of text.
class ProgressTest : public ::testing::Test
{
protected:
    // The handlers capture this, which is sound because P and Events belong to the same fixture
    // object. Each test gets a new one, so no events carry over.
    void SetUp() override
    {
        P.OnBegin = [this](TProgress *sender, int max) { Log(sender, "begin " + std::to_string(max)); };
        P.OnEnd = [this](TProgress *sender) { Log(sender, "end"); };
        P.OnPosition = [this](TProgress *sender, int position) { Log(sender, "pos " + std::to_string(position)); };
        P.OnText = [this](TProgress *sender, const std::string &text) { Log(sender, "text " + text); };
    }
    void Log(TProgress *sender, const std::string &line)
    {
        EXPECT_EQ(sender, &P);
        Events.push_back(line);
    }
    std::vector<std::string> Take()
    {
        auto out = std::move(Events);
        // A moved-from vector has no guaranteed contents, so it is cleared before recording goes
        // on.
        Events.clear();
        return out;
    }

    TProgress P;
    std::vector<std::string> Events;
};

using Lines = std::vector<std::string>;

} // namespace

TEST(GlobalProgress, StartsIdle)
{
    // These are the defaults of the shared global object; they hold only while no other test in
    // the program leaves it changed. The tests below use their own objects.
    EXPECT_EQ(Progress.Level, 0);
    EXPECT_FALSE(Progress.Active());
    EXPECT_TRUE(Progress.AllowAbort);
    EXPECT_EQ(Progress.AbortLevel, 0);
    EXPECT_EQ(Progress.Delay, 0u);
}

TEST_F(ProgressTest, SingleOperation)
{
    P.BeginProgress(3, "Práca");
    EXPECT_TRUE(P.Active());
    EXPECT_EQ(Take(), (Lines {"begin 3", "text Práca", "pos 0"}));
    EXPECT_TRUE(P.Step());
    EXPECT_TRUE(P.Step(2));
    EXPECT_EQ(P.Position, 3);
    P.SetText("ďalej");
    P.EndProgress();
    EXPECT_FALSE(P.Active());
    // Ending resets the position without reporting it, so no "pos 0" comes before "end" in the
    // list below.
    EXPECT_EQ(P.Position, 0);
    EXPECT_EQ(Take(), (Lines {"pos 1", "pos 3", "text ďalej", "end"}));
}

TEST_F(ProgressTest, OnlyTheOutermostOperationDrives)
{
    P.BeginProgress(10, "outer");
    P.Step(4);
    Take();
    P.BeginProgress(100, "inner"); // nested: no events, nothing reset
    EXPECT_EQ(P.Level, 2);
    // A nested step reports success but moves nothing: the position stays at the outer operation's
    // 4.
    EXPECT_TRUE(P.Step(50));
    EXPECT_EQ(P.Position, 4);
    P.EndProgress();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(P.Step());
    EXPECT_EQ(P.Position, 5);
    P.EndProgress();
    EXPECT_EQ(Take(), (Lines {"pos 5", "end"}));
}

TEST_F(ProgressTest, AbortStopsThatLevelAndTheOnesAbove)
{
    P.BeginProgress(10, "outer");
    P.BeginProgress(10, "middle");
    EXPECT_TRUE(P.Step());
    P.Abort();
    // The request records the current level, 2. Steps at levels 2 and 1 then return false, while
    // one at level 3 still succeeds.
    EXPECT_EQ(P.AbortLevel, 2);
    EXPECT_FALSE(P.Step());
    P.BeginProgress(10, "deeper, started after the request");
    EXPECT_TRUE(P.Step());
    P.EndProgress();
    EXPECT_FALSE(P.Step());
    P.EndProgress();
    EXPECT_FALSE(P.Step()); // the outer operation stops as well
    P.EndProgress();
    EXPECT_FALSE(P.Active());

    // A new operation starts clean.
    P.BeginProgress(1, "again");
    EXPECT_EQ(P.AbortLevel, 0);
    EXPECT_TRUE(P.Step());
    P.EndProgress();
}

TEST_F(ProgressTest, AbortNeedsPermissionAndARunningOperation)
{
    // With no operation running the request is dropped, not kept for the next one.
    P.Abort();
    EXPECT_EQ(P.AbortLevel, 0);
    P.AllowAbort = false;
    P.BeginProgress(5, "x");
    P.Abort();
    EXPECT_EQ(P.AbortLevel, 0);
    EXPECT_TRUE(P.Step());
    P.AllowAbort = true;
    P.Abort();
    EXPECT_FALSE(P.Step());
    P.EndProgress();
    // Idle: there is nothing to stop.
    EXPECT_TRUE(P.Step());
    EXPECT_EQ(P.Position, 0);
}

TEST_F(ProgressTest, DelayHoldsBackIntermediatePositions)
{
    P.Delay = 60000;
    P.BeginProgress(10, "slow");
    EXPECT_NE(P.StartTick, 0u);
    // Compared with an operation without delay, the initial "pos 0" is missing; begin and text are
    // not held back.
    EXPECT_EQ(Take(), (Lines {"begin 10", "text slow"}));
    P.Step();
    P.Step();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(P.Position, 2);
    // Moving the start back replaces a real wait. Positions 1 and 2 are not reported afterwards;
    // events resume with 3.
    P.StartTick -= 60001; // the delay has passed
    P.Step();
    P.Step();
    EXPECT_EQ(Take(), (Lines {"pos 3", "pos 4"}));
    P.EndProgress();
    EXPECT_EQ(P.StartTick, 0u);
    EXPECT_EQ(Take(), (Lines {"end"}));
}

TEST_F(ProgressTest, UnknownLengthIsShownAtOnceDespiteTheDelay)
{
    P.Delay = 60000;
    // A maximum of 0 stands for an unknown length, and its "pos 0" comes through although the
    // delay has just begun.
    P.BeginProgress(0, "marquee");
    EXPECT_EQ(Take(), (Lines {"begin 0", "text marquee", "pos 0"}));
    P.EndProgress();
}

TEST_F(ProgressTest, NoStartTickWithoutDelay)
{
    P.BeginProgress(1, "x");
    EXPECT_EQ(P.StartTick, 0u);
    P.EndProgress();
}

TEST_F(ProgressTest, EndAllAndUnbalancedEnds)
{
    P.BeginProgress(5, "a");
    P.BeginProgress(5, "b");
    P.BeginProgress(5, "c");
    Take();
    // Three open levels close in one call with a single "end", as only the outermost operation
    // raises events.
    P.EndAll();
    EXPECT_EQ(P.Level, 0);
    EXPECT_EQ(Take(), (Lines {"end"}));
    P.EndAll();
    P.EndProgress(); // one end too many changes nothing
    EXPECT_EQ(P.Level, 0);
    EXPECT_TRUE(Take().empty());
}

TEST(ProgressWithoutHandlers, Works)
{
    // No handler is assigned, so each event must be skipped rather than called through an empty
    // handler.
    TProgress p;
    p.BeginProgress(2, "x");
    EXPECT_TRUE(p.Step());
    p.SetText("y");
    p.EndProgress();
    EXPECT_FALSE(p.Active());
}
