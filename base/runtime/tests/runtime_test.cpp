/*
 * Checks shutdown, growth and idle shrinking of ThreadPool, the separation of blocking and short
 * work in Runtime, and the thread on which posted GUI jobs run and are released. The pool tests
 * use promises and a latch as gates: a job reports that it runs, then blocks on a shared future
 * until the test lets it go, so the outcome does not hang on timing. Jobs write to locals of the
 * test by reference, so the order in which those locals and the pool are destroyed matters. The
 * GUI tests run the main loop on the test's own thread and post from a second one.
 */
#include <base/runtime/gui_thread.h>
#include <base/runtime/runtime.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <thread>

using namespace fenra::runtime;
using namespace std::chrono_literals;

TEST(ThreadPool, RunsQueuedJobsBeforeShuttingDown) {
    // Declared outside the inner scope: the pool's destructor is what finishes the queue, and the
    // jobs still add to this counter while it runs.
    std::atomic<int> done{0};
    {
        ThreadPool pool({.name = "t", .min_threads = 1, .max_threads = 1});
        for (int i = 0; i < 100; ++i) {
            pool.submit([&] { done.fetch_add(1); });
        }
    }
    EXPECT_EQ(done.load(), 100);
}

TEST(ThreadPool, GrowsWhileEveryWorkerIsBlocked) {
    // Three jobs that only finish together: a pool that did not grow would deadlock.
    ThreadPool pool({.name = "t", .min_threads = 0, .max_threads = 8});
    // These locals are declared after the pool and so are destroyed before it, which is why the
    // test waits for all three jobs at the end.
    std::latch all_running(3);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i) {
        // Each job holds its own copy of the shared future; `count_down` comes before the wait, so
        // the latch opens only when three jobs are running at once.
        pool.submit([&, released] {
            all_running.count_down();
            released.wait();
            finished.fetch_add(1);
        });
    }
    all_running.wait();
    // A lower bound only, as the pool may hold up to 8 threads.
    EXPECT_GE(pool.thread_count(), 3U);
    release.set_value();
    while (finished.load() < 3) {
        std::this_thread::sleep_for(1ms);
    }
}

TEST(ThreadPool, IdleExtraWorkersLeave) {
    ThreadPool pool({.name = "t", .min_threads = 0, .max_threads = 4, .idle_timeout = 20ms});
    std::promise<void> ran;
    pool.submit([&] { ran.set_value(); });
    ran.get_future().wait();
    // Polls for up to 500 * 5 ms = 2.5 s, far beyond the 20 ms idle timeout, and stops as soon as
    // the count is 0.
    for (int i = 0; i < 500 && pool.thread_count() > 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(pool.thread_count(), 0U);
}

TEST(Runtime, BlockingWorkDoesNotHoldShortTasks) {
    Runtime rt;
    std::promise<void> release;
    auto released = release.get_future().share();
    for (int i = 0; i < 4; ++i) {
        rt.spawn_blocking([released] { released.wait(); });
    }
    std::promise<void> task_ran;
    rt.spawn([&] { task_ran.set_value(); });
    // The 5 s limit turns a held-up task into a failure instead of a hang, and EXPECT lets the
    // test go on to release the blocked jobs.
    EXPECT_EQ(task_ran.get_future().wait_for(5s), std::future_status::ready);
    release.set_value();
}

TEST(ThreadPool, StoppingDropsQueuedJobsAndReturnsWhileAJobStillRuns) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> started;
    std::atomic<int> queued_ran{0};
    std::atomic<bool> blocked_finished{false};
    {
        ThreadPool pool({.name = "t", .min_threads = 1, .max_threads = 1});
        pool.submit([&, released] {
            started.set_value();
            released.wait();
            blocked_finished = true;
        });
        // Makes sure the only worker is taken before the ten jobs are submitted, so each of them
        // has to queue behind it.
        started.get_future().wait();
        for (int i = 0; i < 10; ++i) {
            pool.submit([&] { queued_ran.fetch_add(1); });
        }
        // The running job outlasts the grace: the pool says so instead of waiting for it.
        EXPECT_FALSE(pool.stop_within(50ms));
        EXPECT_FALSE(blocked_finished.load());
        pool.submit([&] { queued_ran.fetch_add(1); });  // refused once stopped
        // Has to come before the scope ends: the promise outlives the pool, so the destructor
        // would otherwise wait for this job forever.
        release.set_value();
    }  // the destructor still waits for the job that was running
    EXPECT_TRUE(blocked_finished.load());
    EXPECT_EQ(queued_ran.load(), 0);
}

TEST(Runtime, StoppingIdlePoolsEndsEveryWorker) {
    Runtime rt;
    std::promise<void> ran;
    // Gives the blocking pool a job first, so the stop has a used pool to wind down and not just
    // an untouched one.
    rt.spawn_blocking([&] { ran.set_value(); });
    ran.get_future().wait();
    EXPECT_TRUE(rt.stop_within(5s));
    EXPECT_EQ(rt.task_pool().thread_count(), 0U);
    EXPECT_EQ(rt.blocking_pool().thread_count(), 0U);
}

TEST(GuiThread, PostedWorkRunsOnTheMainContextThread) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // A default id equals no running thread's id, so the final check also fails if the job never
    // ran.
    std::thread::id ran_on;
    std::thread poster([&] {
        post_to_gui([&] {
            ran_on = std::this_thread::get_id();
            g_main_loop_quit(loop);
        });
    });
    g_main_loop_run(loop);
    poster.join();
    g_main_loop_unref(loop);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// A job may own what it hands to the GUI thread; it is released there once the job has run.
TEST(GuiThread, PostedJobOwnsWhatItCarries) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Built in place: a temporary's destructor would be the very event under test.
    struct Carried {
        Carried(GMainLoop* main_loop, std::thread::id* released)
            : loop(main_loop), released_on(released) {}
        Carried(const Carried&) = delete;
        Carried& operator=(const Carried&) = delete;
        GMainLoop* loop;
        std::thread::id* released_on;
        // Quitting from the destructor ties the end of the loop to the release of the object, not
        // to the run of the job.
        ~Carried() {
            *released_on = std::this_thread::get_id();
            g_main_loop_quit(loop);
        }
    };
    std::thread::id released_on;
    bool ran = false;
    std::thread poster([&] {
        auto carried = std::make_unique<Carried>(loop, &released_on);
        // The unique_ptr makes the job move-only, so exactly one Carried exists and its destructor
        // runs once.
        post_to_gui([carried = std::move(carried), &ran] { ran = carried != nullptr; });
    });
    g_main_loop_run(loop);
    poster.join();
    g_main_loop_unref(loop);
    EXPECT_TRUE(ran);
    EXPECT_EQ(released_on, std::this_thread::get_id());
}
