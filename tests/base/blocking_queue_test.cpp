#include "base/BlockingQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using tarsin::BlockingQueue;
using namespace std::chrono_literals;

TEST(BlockingQueue, HandsItemsAcrossThreadsInOrder)
{
    BlockingQueue<int> queue;
    std::vector<int> received;
    std::thread consumer([&] {
        while (auto item = queue.pop()) {
            received.push_back(*item);
            queue.done();
        }
    });
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(queue.push(i));
    ASSERT_TRUE(queue.waitUntilDrained(60s));
    queue.close();
    consumer.join();
    ASSERT_EQ(received.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(received[i], i);
}

TEST(BlockingQueue, AFullQueueHoldsItsProducerUntilAnItemIsTaken)
{
    BlockingQueue<int> queue(2);
    std::atomic<bool> thirdPushed{false};
    std::thread producer([&] {
        queue.push(1);
        queue.push(2);
        queue.push(3);
        thirdPushed = true;
    });
    while (queue.size() < 2)
        std::this_thread::yield();
    // Whenever the producer gets to its third push, the queue is full.
    EXPECT_FALSE(thirdPushed.load());
    EXPECT_EQ(*queue.pop(), 1);
    producer.join();
    EXPECT_TRUE(thirdPushed.load());
    EXPECT_EQ(queue.size(), 2u);
    // pushNow ignores the capacity.
    EXPECT_TRUE(queue.pushNow(4));
    EXPECT_EQ(queue.size(), 3u);
}

TEST(BlockingQueue, CloseEndsEveryWaitAndRefusesPushes)
{
    BlockingQueue<int> queue(1);
    queue.push(7);
    std::atomic<int> producerResult{-1};
    std::thread producer([&] { producerResult = queue.push(8) ? 1 : 0; });
    queue.close();
    producer.join();
    EXPECT_EQ(producerResult.load(), 0);
    // What was queued before the close is still handed out, then the end.
    EXPECT_EQ(queue.pop().value_or(-1), 7);
    EXPECT_FALSE(queue.pop().has_value());
    EXPECT_FALSE(queue.pushNow(9));

    BlockingQueue<int> empty;
    std::thread waiting([&] { EXPECT_FALSE(empty.pop().has_value()); });
    empty.close();
    waiting.join();
    empty.reopen();
    EXPECT_TRUE(empty.push(1));
}

TEST(BlockingQueue, PopWithChoosesUnderTheLockAndWaitsForANewPushAfterARefusal)
{
    BlockingQueue<int> queue;
    // Keeps only the newest item, as a preview queue drops stale frames.
    const auto newestEven = [](std::deque<int>& items) -> std::optional<int> {
        if (items.back() % 2)
            return std::nullopt;
        const int newest = items.back();
        items.clear();
        return newest;
    };
    queue.push(1);
    queue.push(2);
    queue.push(4);
    EXPECT_EQ(queue.popWith(newestEven).value_or(-1), 4);
    EXPECT_EQ(queue.size(), 0u);

    queue.push(5);
    std::atomic<int> taken{-1};
    std::thread consumer([&] { taken = queue.popWith(newestEven).value_or(-2); });
    // The odd item is refused; only the next push lets the consumer go on.
    queue.push(6);
    consumer.join();
    EXPECT_EQ(taken.load(), 6);

    queue.push(3);
    queue.close();
    EXPECT_FALSE(queue.popWith(newestEven).has_value());
}

TEST(BlockingQueue, DrainedMeansTakenAndDone)
{
    BlockingQueue<int> queue;
    EXPECT_TRUE(queue.idle());
    queue.push(1);
    EXPECT_FALSE(queue.waitUntilDrained(0ms));
    auto item = queue.popFor(1s);
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(queue.idle());
    EXPECT_FALSE(queue.waitUntilDrained(0ms));
    queue.done();
    EXPECT_TRUE(queue.waitUntilDrained(0ms));

    queue.push(2);
    queue.push(3);
    EXPECT_EQ(queue.clear(), 2u);
    EXPECT_TRUE(queue.idle());
    EXPECT_FALSE(queue.popFor(0ms).has_value());
}

TEST(BlockingQueue, PushIfAppliesTheProducersRuleToWhatWaits)
{
    BlockingQueue<int> queue(2);
    // Accepts while fewer than three items wait, whatever the capacity, and
    // sees them oldest first.
    std::vector<int> seen;
    const auto fewerThanThree = [&](const std::deque<int>& items) {
        seen.assign(items.begin(), items.end());
        return items.size() < 3;
    };
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(queue.pushIf(i, fewerThanThree)) << i;
    EXPECT_FALSE(queue.pushIf(4, fewerThanThree));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.size(), 3u);

    // An accepted item wakes a waiting consumer.
    queue.clear();
    std::atomic<int> taken{-1};
    std::thread consumer([&] { taken = queue.pop().value_or(-2); });
    EXPECT_TRUE(queue.pushIf(5, fewerThanThree));
    consumer.join();
    EXPECT_EQ(taken.load(), 5);

    queue.close();
    EXPECT_FALSE(queue.pushIf(6, [](const std::deque<int>&) { return true; }));
}

TEST(BlockingQueue, RemoveIfTakesOutWhatItPicksAndKeepsTheOrder)
{
    BlockingQueue<int> queue;
    for (int item : {0, 1, 2, 3, 4, 5})
        queue.push(item);
    EXPECT_EQ(queue.removeIf([](int i) { return i % 2 == 1; }), 3u);
    std::vector<int> left;
    while (queue.size() > 0)
        left.push_back(*queue.pop());
    EXPECT_EQ(left, (std::vector<int>{0, 2, 4}));
}

// A full queue whose consumer takes nothing: refusing the waiting pushes and
// a producer's own reason to give up each end its wait, whenever it began;
// the items queued stay for the consumer, and pushNow still appends.
TEST(BlockingQueue, ARefusalOrTheProducersOwnReasonEndsAWaitForRoom)
{
    BlockingQueue<int> queue(1);
    ASSERT_TRUE(queue.push(1));

    std::atomic<int> refused{-1};
    std::thread producer([&] { refused = queue.push(2) ? 1 : 0; });
    queue.refusePushes();
    producer.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_FALSE(queue.pushUnless(3, [] { return false; })) << "refused until accepted again";
    EXPECT_TRUE(queue.pushNow(4));
    queue.acceptPushes();

    std::atomic<bool> cancelled{false};
    std::atomic<int> gaveUp{-1};
    std::thread cancellable([&] { gaveUp = queue.pushUnless(5, [&] { return cancelled.load(); }) ? 1 : 0; });
    cancelled = true;
    queue.wakeProducers();
    cancellable.join();
    EXPECT_EQ(gaveUp.load(), 0);

    std::vector<int> left;
    while (queue.size() > 0)
        left.push_back(*queue.pop());
    EXPECT_EQ(left, (std::vector<int>{1, 4}));
    EXPECT_TRUE(queue.push(6)) << "room again, pushes accepted";
}
