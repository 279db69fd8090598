// An operation on a page stops where its meter's cap or its CPU time runs
// out, says why once, and the next operation starts afresh.
#include <gtest/gtest.h>

#include <functional>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/page_budget.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/work_meter.h"
#include "base/build_speed.h"

namespace {

constexpr char kWork[] = "more work than a test takes";
constexpr char kTime[] = "more CPU time than a test takes";

double g_cpu_seconds = 0;

double TestClock()
{
    return g_cpu_seconds;
}

// A frame of the current context, in which drawing() runs.
void DrawMeteredFrame(const std::function<void()>& drawing)
{
    begin_display(swf_color(), 0, 0, 64, 48, 0, 1280, 0, 960);
    drawing();
    end_display();
}

TEST(WorkMeterTest, StopsWhereItsTurnsRunOutUntilTheNextOperation)
{
    page_note note;
    work_meter meter(kWork, kTime, 1, &note);
    meter.set_max_turns(1000);
    meter.start();
    EXPECT_TRUE(meter.charge(600));
    EXPECT_TRUE(meter.charge(400));
    EXPECT_FALSE(meter.charge(1));
    // Stopped for the rest of the operation, whatever it charges.
    EXPECT_FALSE(meter.charge(0));
    EXPECT_STREQ(kWork, meter.get_stop_reason());
    EXPECT_STREQ(kWork, note.take());
    meter.start();
    EXPECT_TRUE(meter.charge(1000));
    EXPECT_EQ(nullptr, meter.get_stop_reason());
    // A turn count no loop could reach does not wrap around.
    EXPECT_FALSE(meter.charge(INT64_MAX));
}

TEST(WorkMeterTest, MetersNothingBeforeItsFirstOperation)
{
    // A meter made long ago and never started (an engine call outside any
    // host step) neither counts turns nor holds the CPU time gone by.
    page_note note;
    work_meter meter(kWork, kTime, 1, &note);
    meter.set_cpu_clock(TestClock);
    meter.set_max_turns(10);
    g_cpu_seconds = 1000;
    EXPECT_TRUE(meter.charge(work_meter::k_turns_between_clock_reads));
    EXPECT_EQ(nullptr, note.get());
}

TEST(WorkMeterTest, StopsOnceItsOperationTookMoreCpuTimeThanAllowed)
{
    page_note note;
    // One second in a Release build, more where the build runs slower.
    work_meter meter(kWork, kTime, 1, &note);
    meter.set_cpu_clock(TestClock);
    g_cpu_seconds = 100;
    meter.start();
    g_cpu_seconds = 100 + 0.9 * BuildSlowdown();
    EXPECT_TRUE(meter.charge(work_meter::k_turns_between_clock_reads));
    g_cpu_seconds = 100 + 1.1 * BuildSlowdown();
    // The clock is read every so many turns, not at each charge.
    EXPECT_TRUE(meter.charge(work_meter::k_turns_between_clock_reads - 1));
    EXPECT_FALSE(meter.charge(1));
    EXPECT_STREQ(kTime, meter.get_stop_reason());
    EXPECT_STREQ(kTime, note.get());
    // Its CPU time counts from its own start.
    meter.start();
    EXPECT_TRUE(meter.charge(work_meter::k_turns_between_clock_reads));
}

TEST(WorkMeterTest, ReadsTheClockWheneverAskedWhateverItsTurns)
{
    // A draw call costs far more than the turn it charges: the meter reads
    // the clock at each, so it stops within a draw call of its limit.
    page_note note;
    work_meter meter(kWork, kTime, 1, &note);
    meter.set_cpu_clock(TestClock);
    g_cpu_seconds = 0;
    meter.start();
    g_cpu_seconds = 0.9 * BuildSlowdown();
    EXPECT_TRUE(meter.charge(1));
    EXPECT_TRUE(meter.check_time());
    g_cpu_seconds = 1.1 * BuildSlowdown();
    EXPECT_TRUE(meter.charge(1));
    EXPECT_FALSE(meter.check_time());
    EXPECT_STREQ(kTime, note.get());
    EXPECT_FALSE(meter.charge(0));
}

TEST(WorkMeterTest, TimeWhilePausedIsNotTheOperations)
{
    page_note note;
    work_meter meter(kWork, kTime, 1, &note);
    meter.set_cpu_clock(TestClock);
    g_cpu_seconds = 0;
    meter.start();
    g_cpu_seconds = 0.6 * BuildSlowdown();
    meter.pause();
    // A nested operation's ten seconds.
    g_cpu_seconds = 10.6 * BuildSlowdown();
    meter.resume();
    g_cpu_seconds = 10.9 * BuildSlowdown();
    EXPECT_TRUE(meter.check_time());
    // The time before the pause still counts: 0.6 + 0.5 seconds.
    g_cpu_seconds = 11.1 * BuildSlowdown();
    EXPECT_FALSE(meter.check_time());
    EXPECT_STREQ(kTime, meter.get_stop_reason());
}

TEST(WorkMeterTest, AStepsTimeLeavesOutTheOperationsWithinIt)
{
    engine_context context;
    context.set_cpu_clock(TestClock);
    g_cpu_seconds = 0;
    const engine_scope scope(&context);
    g_cpu_seconds = 0.5 * BuildSlowdown();
    {
        const work_scope advancing(current_advance_work());
        g_cpu_seconds += 5 * BuildSlowdown();
        EXPECT_FALSE(current_work().check_time());
    }
    DrawMeteredFrame([] {
        g_cpu_seconds += 5 * BuildSlowdown();
        EXPECT_FALSE(current_work().check_time());
    });
    EXPECT_STREQ("more CPU time than an advance takes", take_cut_note());
    EXPECT_STREQ("more CPU time than a frame draws", current_frame_budget().work().get_stop_reason());
    g_cpu_seconds += 0.2 * BuildSlowdown();
    EXPECT_TRUE(current_work().check_time());
    g_cpu_seconds += 0.1 * BuildSlowdown();
    EXPECT_FALSE(current_work().check_time());
    EXPECT_STREQ("more CPU time than a step takes", current_step_work().get_stop_reason());
}

constexpr char kWholeWork[] = "more work than the whole takes";
constexpr char kWholeTime[] = "more CPU time than the whole takes";

TEST(WorkMeterTest, PartsChargeTheirWholeAndStopWithIt)
{
    page_note note;
    work_meter whole(kWholeWork, kWholeTime, 1, &note, 1000);
    work_meter first(kWork, kTime, 1, &note, 800);
    work_meter second(kWork, kTime, 1, &note, 800);
    for (work_meter* meter : {&whole, &first, &second})
        meter->set_cpu_clock(TestClock);
    g_cpu_seconds = 0;
    whole.start();
    first.set_whole(&whole);
    second.set_whole(&whole);

    // Turns: each part within its own, the two past the whole's, and what a
    // part is granted is the whole's too.
    first.start();
    first.grant(100);
    EXPECT_TRUE(first.charge(700));
    second.start();
    EXPECT_TRUE(second.charge(400));
    EXPECT_FALSE(second.charge(1));
    EXPECT_STREQ(kWholeWork, second.get_stop_reason());
    // Once the whole stops, so does every part.
    EXPECT_FALSE(first.charge(1));
    EXPECT_STREQ(kWholeWork, first.get_stop_reason());
    EXPECT_STREQ(kWholeWork, note.take());

    // Time: each part's own, on its own readings, adds up in the whole, and
    // the seconds a part is granted are the whole's too.
    whole.start();
    first.start();
    first.grant(0, 1);
    g_cpu_seconds = 1.6 * BuildSlowdown();
    EXPECT_TRUE(first.check_time());
    second.start();
    g_cpu_seconds = 2.1 * BuildSlowdown();
    EXPECT_FALSE(second.check_time());
    EXPECT_STREQ(kWholeTime, second.get_stop_reason());
    EXPECT_FALSE(first.charge(0));

    // A part no longer in the whole charges its own meter alone.
    first.set_whole(nullptr);
    first.start();
    EXPECT_TRUE(first.charge(800));
}

TEST(WorkMeterTest, OperationsChargeTheirOwnMeters)
{
    engine_context context;
    {
        const engine_scope scope(&context);
        // Between operations the host's step is charged.
        EXPECT_EQ(&current_step_work(), &current_work());
        {
            const work_scope advancing(current_advance_work());
            EXPECT_EQ(&current_advance_work(), &current_work());
            begin_display(swf_color(), 0, 0, 64, 48, 0, 1280, 0, 960);
            EXPECT_EQ(&current_frame_budget().work(), &current_work());
            end_display();
            EXPECT_EQ(&current_advance_work(), &current_work());
        }
        EXPECT_EQ(&current_step_work(), &current_work());
        current_step_work().set_max_turns(10);
        EXPECT_FALSE(current_work().charge(11));
    }
    {
        // Each entry of the host is a step of its own.
        const engine_scope scope(&context);
        EXPECT_TRUE(current_work().charge(10));
        // The page's first cut is said once.
        EXPECT_STREQ("more work than a step takes", take_cut_note());
        EXPECT_EQ(nullptr, take_cut_note());
    }
}

TEST(WorkMeterTest, OpeningAPageIsMeteredAsAWholeUpToItsFirstFrame)
{
    engine_context context;
    context.m_open_work.set_max_turns(1000);
    {
        const engine_scope scope(&context);
        context.begin_open();
        // The step opening the page, its reading and its first advance.
        EXPECT_TRUE(current_work().charge(300));
        current_page_budget().start(0);
        {
            const work_scope reading(current_page_budget().work(), work_scope::run_on);
            EXPECT_TRUE(current_work().charge(200));
        }
        {
            const work_scope advancing(current_advance_work());
            EXPECT_TRUE(current_work().charge(200));
        }
    }
    {
        // The host's steps after the open's are not part of it.
        const engine_scope scope(&context);
        EXPECT_TRUE(current_work().charge(5000));
    }
    {
        const engine_scope scope(&context);
        // The first frame is, and stops where the open's turns run out.
        DrawMeteredFrame([] {
            EXPECT_TRUE(current_work().charge(300));
            EXPECT_FALSE(current_work().charge(1));
        });
        EXPECT_STREQ("more work than opening a page takes", take_cut_note());
        // The next frame is a frame alone.
        DrawMeteredFrame([] { EXPECT_TRUE(current_work().charge(1000)); });
        // So is a frame after the page opened was let go.
        context.begin_open();
        free_all_resource();
        DrawMeteredFrame([] { EXPECT_TRUE(current_work().charge(1001)); });
        EXPECT_EQ(nullptr, take_cut_note());
    }
}

TEST(WorkMeterTest, GrantsLastUntilTheNextOperation)
{
    page_note note;
    work_meter meter(kWork, kTime, 1, &note, 1000);
    meter.set_cpu_clock(TestClock);
    g_cpu_seconds = 0;
    meter.start();
    meter.grant(work_meter::k_turns_between_clock_reads, 2);
    g_cpu_seconds = 2.9 * BuildSlowdown();
    // Within the meter's own turns and second and the ones granted.
    EXPECT_TRUE(meter.charge(work_meter::k_turns_between_clock_reads + 1000));
    // The next operation has neither.
    g_cpu_seconds = 0;
    meter.start();
    EXPECT_FALSE(meter.charge(1001));
    EXPECT_STREQ(kWork, meter.get_stop_reason());
}

namespace {

// An operation of a second and 1,000 turns that grants may lift by a
// quarter of a second and 500 turns, started.
struct GrantedOperation
{
    page_note note;
    work_meter meter{kWork, kTime, 1, &note, 1000};

    GrantedOperation()
    {
        meter.set_cpu_clock(TestClock);
        meter.set_max_grants(500, 0.25);
        g_cpu_seconds = 0;
        meter.start();
    }
};

}  // namespace

// Grants never lift an operation past the most it may be granted, in turns
// or in time, however much is asked; what would not fit is known before
// anything is charged. A frame is such an operation: what its textures
// cost lifts it no further than 0.9 s, within the second it is allowed.
TEST(WorkMeterTest, GrantsLiftAnOperationNoFurtherThanItsMost)
{
    GrantedOperation operation;
    work_meter& meter = operation.meter;
    EXPECT_TRUE(meter.can_take(1500));
    EXPECT_FALSE(meter.can_take(1501));
    ASSERT_TRUE(meter.charge(200));
    EXPECT_TRUE(meter.can_take(1300));
    EXPECT_FALSE(meter.can_take(1301));
    meter.grant(5000, 10);
    EXPECT_FALSE(meter.can_take(1301));
    g_cpu_seconds = 1.2 * BuildSlowdown();
    EXPECT_TRUE(meter.check_time());
    EXPECT_TRUE(meter.charge(1300));
    EXPECT_FALSE(meter.charge(1));
    EXPECT_STREQ(kWork, meter.get_stop_reason());
    EXPECT_FALSE(meter.can_take(0));

    meter.start();
    meter.grant(5000, 10);
    g_cpu_seconds = 2.5 * BuildSlowdown();
    EXPECT_FALSE(meter.check_time());
    EXPECT_STREQ(kTime, meter.get_stop_reason());

    page_note frame_note;
    frame_budget frame(&frame_note);
    frame.work().set_cpu_clock(TestClock);
    g_cpu_seconds = 0;
    frame.start_frame(64, 48, swf_rect(0, 0, 1280, 960));
    const int64_t most = work_meter::k_max_turns + frame_budget::k_max_granted_turns;
    EXPECT_TRUE(frame.work().can_take(most));
    EXPECT_FALSE(frame.work().can_take(most + 1));
    frame.work().grant(INT64_MAX / 2, 1e9);
    g_cpu_seconds = 0.89 * BuildSlowdown();
    EXPECT_TRUE(frame.work().check_time());
    g_cpu_seconds = 0.91 * BuildSlowdown();
    EXPECT_FALSE(frame.work().check_time());
}

// Work asked for ahead is weighed against the CPU time left as well: the
// time spent, and the turns at two thirds of the pace the limit allows
// them, as much as the limit at the most.
TEST(WorkMeterTest, WhatIsAskedForAheadMustFitTheTimeLeft)
{
    GrantedOperation operation;
    work_meter& meter = operation.meter;
    // Two thirds of a millisecond a turn: half a second spent of 1.25
    // leaves room for 1,125.
    g_cpu_seconds = 0.5 * BuildSlowdown();
    EXPECT_TRUE(meter.can_take(1110));
    EXPECT_FALSE(meter.can_take(1140));
    // Work that may take the whole limit is asked for while it is left.
    g_cpu_seconds = 0.2 * BuildSlowdown();
    EXPECT_TRUE(meter.can_take(1500));
    g_cpu_seconds = 0.3 * BuildSlowdown();
    EXPECT_FALSE(meter.can_take(1500));
    // Nothing was counted, and time spent while paused is not the
    // operation's.
    meter.pause();
    g_cpu_seconds = 5 * BuildSlowdown();
    meter.resume();
    EXPECT_TRUE(meter.can_take(1110));
    EXPECT_EQ(0, meter.get_turns());
}

// Reading a page may take more work the more bytes the page holds, and a
// picture page more for what its picture declares.
TEST(WorkMeterTest, ReadingAllowsWorkByThePagesBytesAndItsPicture)
{
    page_budget budget;
    budget.start(1000);
    const int64_t allowed = page_budget::k_work_allowance + 1000 * page_budget::k_turns_per_page_byte;
    EXPECT_TRUE(budget.work().charge(allowed));
    EXPECT_FALSE(budget.work().charge(1));
    EXPECT_STREQ("more work than reading a page takes", budget.get_note());

    budget.start(1000);
    budget.grant(1 << 20);
    EXPECT_TRUE(budget.work().charge(allowed + (1 << 20) * page_budget::k_turns_per_granted_byte));
    EXPECT_FALSE(budget.work().charge(1));
}

// Decoding a picture is the system library's work, charged a row at a
// time: the operation making it has CPU time by what it keeps.
TEST(WorkMeterTest, PicturesGiveTheOperationMakingThemTimeByTheirBytes)
{
    engine_context context;
    context.set_cpu_clock(TestClock);
    g_cpu_seconds = 0;
    const engine_scope scope(&context);
    page_budget& budget = current_page_budget();
    budget.start(0);
    const work_scope reading(budget.work(), work_scope::run_on);
    ASSERT_TRUE(budget.take_picture(static_cast<int64_t>(0.5 / page_budget::k_cpu_seconds_per_picture_byte)));
    const double allowed = work_meter::k_max_cpu_seconds + 0.5;
    g_cpu_seconds = (allowed - 0.05) * BuildSlowdown();
    EXPECT_TRUE(current_work().check_time());
    g_cpu_seconds = (allowed + 0.05) * BuildSlowdown();
    EXPECT_FALSE(current_work().check_time());
    EXPECT_STREQ("more CPU time than reading a page takes", budget.get_note());
}

}  // namespace
