// The gyro running sum per axis, against a serial referee and independent of
// the thread count.

#include "orvica/gyro_running_sum.h"

#include <gtest/gtest.h>
#include <omp.h>

namespace {

using tarsin::AxisSamples;

TEST(GyroRunningSum, TablesAndThreadCounts)
{
    // N = 1 writes nothing beyond the zero first row.
    AxisSamples one = AxisSamples::Constant(1, 3, 5.0), angles = AxisSamples::Zero(1, 3);
    tarsin::gyroRunningSum(one, angles);
    EXPECT_EQ(angles, AxisSamples::Zero(1, 3));

    // Increments all 1: angle(j, c) = j.
    const AxisSamples ones = AxisSamples::Ones(6, 3);
    AxisSamples wrongShape(2, 3);
    tarsin::gyroRunningSum(ones, wrongShape);
    ASSERT_EQ(wrongShape.rows(), 6);
    for (int j = 0; j < 6; ++j)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(wrongShape(j, c), j);

    // Random increments against a serial sum, with 1 and 3 threads.
    AxisSamples increments = AxisSamples::Random(1000, 3) * 0.01;
    AxisSamples expected = AxisSamples::Zero(1000, 3);
    for (int j = 1; j < 1000; ++j)
        expected.row(j) = expected.row(j - 1) + increments.row(j - 1);
    const int previous = omp_get_max_threads();
    for (int threads : {1, 3}) {
        omp_set_num_threads(threads);
        AxisSamples result = AxisSamples::Constant(1000, 3, 7.0);
        tarsin::gyroRunningSum(increments, result);
        EXPECT_EQ(result, expected) << threads;  // same order of additions: exact
    }
    omp_set_num_threads(previous);

    AxisSamples none(0, 3), out(0, 3);
    tarsin::gyroRunningSum(none, out);
    EXPECT_EQ(out.rows(), 0);
}

}  // namespace
