// Costs of the lock and semaphore paths that worker threads take on every hand-over.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "Utilities/Threading.h"

using Threading::Mutex;
using Threading::ScopedMutexLock;
using Threading::Semaphore;

static void BM_MutexUncontended(benchmark::State& state) {
    Mutex lock;
    for (auto _ : state) {
        ScopedMutexLock locker(lock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MutexUncontended);

static void BM_SemaphorePostThenWait(benchmark::State& state) {
    Semaphore sema;
    for (auto _ : state) {
        sema.Post();
        sema.WaitWithoutYield();
    }
}
BENCHMARK(BM_SemaphorePostThenWait);

// Two threads handing a token back and forth through two semaphores.
static void BM_SemaphorePingPong(benchmark::State& state) {
    Semaphore ping, pong;
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.WaitWithoutYield();
            if (stop.load())
                break;
            pong.Post();
        }
    });
    for (auto _ : state) {
        ping.Post();
        pong.WaitWithoutYield();
    }
    stop.store(true);
    ping.Post();
    partner.join();
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

BENCHMARK_MAIN();
