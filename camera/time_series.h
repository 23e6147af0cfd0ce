#pragma once
// Sampled signals: the camera records gyroscope, accelerometer, exposure and
// frame times as separate timestamped series; these bring them onto common time
// points. Timestamps are seconds and expected to increase strictly. A hint is
// an index a caller keeps between calls so the search starts near the last hit.

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <vector>

namespace tarsin {

// Index of the sample nearest to t (ties keep the earlier sample), searching
// from hint; -1 for an empty series.
int nearestSampleIndex(double t, const std::vector<double>& timestamps, int hint);

// Piecewise-linear resampling of (timestamps, values) at each query; queries
// outside the series extrapolate along the first or last segment. Needs at
// least two samples. A zero-length segment holds its value instead of
// dividing by zero.
std::vector<double> resampleLinear(const std::vector<double>& timestamps, const std::vector<double>& values,
                                   const std::vector<double>& queries);

// Linear interpolation of a vector series at t; before the first sample gives
// the first, after the last gives the last. `hint` is updated only when t falls
// between two samples. Needs at least one sample.
Eigen::Vector3d interpolateVec3(const std::vector<double>& timestamps, const Eigen::MatrixX3d& samples, double t,
                                int& hint);
cv::Vec3d interpolateVec3d(const std::vector<double>& timestamps, const std::vector<cv::Vec3d>& samples, double t,
                           int& hint);
cv::Vec4d interpolateVec4d(const std::vector<double>& timestamps, const std::vector<cv::Vec4d>& samples, double t,
                           int& hint);
Eigen::Vector3d interpolateVec3AtMid(const std::vector<double>& timestamps, const Eigen::MatrixX3d& samples, double t);

// The n - 1 differences of neighbouring values; empty for fewer than two.
std::vector<double> diff(const std::vector<double>& values);

// count evenly spaced values from a to exactly b. A count of 0 gives none,
// 1 gives {a}; a count that is not a whole number >= 0 gives {b}.
std::vector<double> linspace(double a, double b, double count);

}  // namespace tarsin
