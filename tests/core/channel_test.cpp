/*
 * Checks the bounded Channel: its capacity, FIFO order, close behaviour and use by several
 * threads. After close, sends fail but receive still hands out what is buffered and then returns
 * nullopt to mark the end. Consumers therefore loop on receive until they get that nullopt.
 */
#include "core/channel.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fh {
namespace {

TEST(Channel, DeliversInOrderAndDrainsAfterClose) {
    Channel<int> ch(3);
    EXPECT_TRUE(ch.send(1));
    EXPECT_TRUE(ch.send(2));
    EXPECT_TRUE(ch.trySend(3));
    // Capacity 3 is reached, so trySend returns false instead of blocking.
    EXPECT_FALSE(ch.trySend(4)) << "full";
    ch.close();
    EXPECT_FALSE(ch.send(5)) << "closed";
    EXPECT_EQ(ch.receive(), 1);
    EXPECT_EQ(ch.receive(), 2);
    EXPECT_EQ(ch.receive(), 3);
    EXPECT_EQ(ch.receive(), std::nullopt);
}

TEST(Channel, ReceiveForTimesOutWhenEmpty) {
    Channel<int> ch(1);
    EXPECT_EQ(ch.receiveFor(std::chrono::milliseconds(5)), std::nullopt);
    EXPECT_FALSE(ch.closed());
}

TEST(Channel, BlockedSenderWakesOnCloseAndManyProducersLoseNothing) {
    Channel<int> ch(1);
    ASSERT_TRUE(ch.send(0));
    // The channel of capacity 1 is already full, so this send blocks until close wakes it with
    // false; the sleep gives it time to block first.
    std::jthread blocked([&] { EXPECT_FALSE(ch.send(1)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ch.close();
    blocked.join();

    Channel<int> work(4);
    constexpr int producers = 4, each = 2000;
    std::vector<std::jthread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < each; ++i) work.send(p * each + i);
        });
    long long sum = 0;
    int count = 0;
    // A separate thread closes the channel only after every producer has finished, which is what
    // lets the receive loop below end.
    std::jthread closer([&] {
        for (auto& t : threads) t.join();
        work.close();
    });
    while (auto v = work.receive()) {
        sum += *v;
        ++count;
    }
    EXPECT_EQ(count, producers * each);
    const long long n = producers * each;
    // Values 0 to n-1, each sent once, sum to n(n-1)/2. With n = 8000 that is 31996000, so a lost
    // or doubled value changes the sum.
    EXPECT_EQ(sum, n * (n - 1) / 2);
}

}  // namespace
}  // namespace fh
