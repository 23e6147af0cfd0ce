#pragma once
// Integration of gyro increments into angles, one running sum per axis.

#include <Eigen/Core>

namespace tarsin {

// N x 3 column-major matrices of doubles, one column per axis.
using AxisSamples = Eigen::Matrix<double, Eigen::Dynamic, 3>;

// angles(j, c) = increments(0, c) + ... + increments(j - 1, c) for j >= 1;
// row 0 is 0. `angles` is resized and zeroed when it does not have the
// increments' rows. The three axes are summed in parallel, each by one thread.
void gyroRunningSum(const AxisSamples& increments, AxisSamples& angles);

}  // namespace tarsin
