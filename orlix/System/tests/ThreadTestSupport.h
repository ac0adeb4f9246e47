#pragma once

// Hard time-outs for tests of threads that park and wake each other: a request that does
// not return in time fails the test and ends the test program, since a thread stuck in a
// wait cannot be unwound and the run must never hang.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ThreadTest {

// Runs fn on a helper thread and waits for it up to ms; its exception is re-thrown here.
class Within {
public:
    Within(const char* what, std::function<void()> fn) : m_what(what), m_state(new State) {
        std::shared_ptr<State> state = m_state;
        m_thread = std::thread([state, fn]() {
            try {
                fn();
            } catch (...) {
                state->error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(state->lock);
            state->done = true;
            state->cv.notify_all();
        });
    }
    ~Within() {
        if (m_thread.joinable()) Join(10000);
    }
    Within(const Within&) = delete;
    Within& operator=(const Within&) = delete;

    // Returns once fn has returned; ends the program when it does not return within ms.
    void Wait(int ms) {
        if (std::exception_ptr error = Join(ms)) std::rethrow_exception(error);
    }

private:
    std::exception_ptr Join(int ms) {
        std::unique_lock<std::mutex> lock(m_state->lock);
        if (!m_state->cv.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this]() { return m_state->done; })) {
            ADD_FAILURE() << m_what << " did not return within " << ms << " ms (hung)";
            std::fprintf(stderr, "\n*** %s hung: ending the test program ***\n", m_what);
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(3);
        }
        lock.unlock();
        m_thread.join();
        return m_state->error;
    }

    struct State {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    const char* m_what;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// Runs fn within ms on a helper thread.
inline void ReturnsWithin(int ms, const char* what, std::function<void()> fn) {
    Within call(what, std::move(fn));
    call.Wait(ms);
}

// Polls until cond holds; false after ms.
inline bool EventuallyTrue(int ms, const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace ThreadTest
