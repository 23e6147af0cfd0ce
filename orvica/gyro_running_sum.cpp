#include "orvica/gyro_running_sum.h"

namespace tarsin {

void gyroRunningSum(const AxisSamples& increments, AxisSamples& angles)
{
    const Eigen::Index n = increments.rows();
    if (angles.rows() != n)
        angles = AxisSamples::Zero(n, 3);
    else if (n > 0)
        angles.row(0).setZero();
        // Each axis is a column of its own: the threads write disjoint memory.
#pragma omp parallel for schedule(static)
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (Eigen::Index j = 1; j < n; ++j) {
            sum += increments(j - 1, c);
            angles(j, c) = sum;
        }
    }
}

}  // namespace tarsin
