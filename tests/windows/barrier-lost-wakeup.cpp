// Two threads meeting at one std::barrier, round after round. Built with the
// Windows toolchain (GCC 12's libstdc++, which has no futex there and waits on
// a mutex and a condition variable instead), it stops for good within some
// ten thousand rounds under Wine: its atomic wait loads the barrier's phase,
// takes the mutex and sleeps without looking at the phase again, while the
// thread that completes the phase notifies without taking that mutex, so a
// notification between the load and the sleep is lost (the wait has no
// timeout). The same program built for Linux waits on a futex and finishes.
//
//   cmake --build --preset windows --target barrier-lost-wakeup
//   bash tests/windows/wine-run.sh build/windows/bin/barrier-lost-wakeup.exe
//
// Exits 0 when every round went through, 1 when no round ended for 10 s.
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main()
{
    constexpr int kRounds = 200000;
    std::barrier both(2);
    std::atomic<int> done{0};
    const auto meet = [&] {
        for (int round = 0; round < kRounds; ++round) {
            both.arrive_and_wait();
            done.store(round + 1);
        }
    };
    std::thread first(meet);
    std::thread second(meet);
    int seen = -1;
    while (done.load() < kRounds) {
        if (done.load() == seen) {
            std::printf("stuck after %d of %d rounds\n", seen, kRounds);
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
        seen = done.load();
        std::this_thread::sleep_for(std::chrono::seconds(10));
    }
    first.join();
    second.join();
    std::printf("all %d rounds\n", kRounds);
    return EXIT_SUCCESS;
}
