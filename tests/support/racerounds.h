// Races of two processes by rounds: this process and a forked child run one
// step at the same moment, round after round, so that a race test is
// bounded by its number of rounds and fails for what the race breaks, never
// for a slow machine.  Each round: prepare() here; then both sides run
// act() at once (it makes or opens something, writes, and keeps it open);
// once both have acted, each asks removed() whether what it holds is linked
// by no name any more; then each runs finish() (closes it).  The sides meet
// at a barrier in shared memory between the steps.
//
//     RaceTally t = RunRaceRounds(2000, prepare, act, removed, finish);
//     EXPECT_EQ(t.bothMade, 0);
//     EXPECT_EQ(t.removedWrites, 0);
#ifndef ZX_TESTS_RACEROUNDS_H
#define ZX_TESTS_RACEROUNDS_H

#include <functional>
#include <string>

struct RaceTally {
    int rounds = 0;        // rounds run to the end
    int made[2] = {0, 0};  // rounds in which side 0 (this process) or 1 (the child) acted with success
    int bothMade = 0;      // rounds in which both did
    int removedWrites = 0; // successes whose file was linked no more once both had acted
    std::string failure;   // why the race stopped early ("" when it ran every round)
};

// side is 0 in this process and 1 in the child.  act returns whether it
// succeeded; removed is asked only after a success.  The whole race ends
// early (failure "time limit") after timeLimitSeconds, a bound for a hung
// side, not a measure.
RaceTally RunRaceRounds(int rounds, const std::function<void(int round)> &prepare,
                        const std::function<bool(int side)> &act, const std::function<bool(int side)> &removed,
                        const std::function<void(int side)> &finish, unsigned timeLimitSeconds = 300);

// Two loops that race without rounds: step(side) runs over and over in
// this process (side 0) and in a forked child (side 1) at the same time,
// until each side has made its target of steps that got through.  A step
// returns 0 when it did not get through (a lock refused, say), 1 when it
// did, and 2 when it did but lost its work (wrote into a removed file).
// Neither side stops before both have reached their targets, so both race
// to the end however the machine shares its processors; a side that has
// reached its target pauses for a moment after each of its further steps,
// so that on one processor the other side gets turns in which nothing is
// held.
struct LoopTally {
    int done[2] = {0, 0};   // steps that got through, per side
    int lost[2] = {0, 0};   // of them, steps that lost their work
    int refused[2] = {0, 0}; // steps that did not get through
    std::string failure;    // "" when both reached their targets
};
LoopTally RunTwoLoops(const std::function<int(int side)> &step, int target0, int target1,
                      unsigned timeLimitSeconds = 300);

// Whether the descriptor's file is linked by no name any more.
bool DescriptorRemoved(int fd);

#endif
