#include "camera/time_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarsin {

int nearestSampleIndex(double t, const std::vector<double>& timestamps, int hint)
{
    const int n = static_cast<int>(timestamps.size());
    if (n == 0)
        return -1;
    int k = std::min(std::max(hint, 0), n - 1);
    if (std::abs(t - timestamps[k]) < 1e-5)
        return k;

    // Walk towards t while the distance keeps shrinking. A sample met exactly
    // at t is the nearest one and is taken.
    const int step = timestamps[k] > t ? -1 : 1;
    int nearest = k;
    double best = std::numeric_limits<double>::max();
    for (int i = k; i >= 0 && i < n; i += step) {
        const double distance = std::abs(t - timestamps[i]);
        if (distance >= best)
            break;
        nearest = i;
        best = distance;
    }
    return nearest;
}

namespace {

// Start index of the segment [i, i + 1] used for t: the one holding t, found
// from the nearest sample, or the first or last segment outside the series.
int segmentFor(double t, const std::vector<double>& timestamps, int nearest)
{
    const int lastSegment = static_cast<int>(timestamps.size()) - 2;
    int i = std::min(std::max(nearest, 0), lastSegment);
    while (i > 0 && t < timestamps[i])
        --i;
    while (i < lastSegment && t >= timestamps[i + 1])
        ++i;
    return i;
}

double fractionWithin(double t, double t0, double t1)
{
    const double span = t1 - t0;
    return span > 0 ? (t - t0) / span : 0.0;
}

}  // namespace

std::vector<double> resampleLinear(const std::vector<double>& timestamps, const std::vector<double>& values,
                                   const std::vector<double>& queries)
{
    std::vector<double> result;
    result.reserve(queries.size());
    int hint = 0;
    for (const double q : queries) {
        hint = std::max(nearestSampleIndex(q, timestamps, hint), 0);
        const int i = segmentFor(q, timestamps, hint);
        const double f = fractionWithin(q, timestamps[i], timestamps[i + 1]);
        result.push_back(values[i] + f * (values[i + 1] - values[i]));
    }
    return result;
}

namespace {

// Shared walk of the interpolateVec family: returns the sample index pair to
// blend and the weight of the second, or a single index with weight 0.
struct Blend {
    int first;
    int second;
    double weight;
};

Blend locate(const std::vector<double>& timestamps, double t, int& hint)
{
    const int n = static_cast<int>(timestamps.size());
    int k = (hint < 0 || hint >= n) ? n / 2 : hint;
    while (t < timestamps[k]) {
        if (--k < 0)
            return {0, 0, 0.0};
    }
    int i = k;
    while (i + 1 < n && t > timestamps[i + 1])
        ++i;
    if (i + 1 >= n)
        return {n - 1, n - 1, 0.0};
    hint = i;
    return {i, i + 1, fractionWithin(t, timestamps[i], timestamps[i + 1])};
}

template <typename Vec, typename Series>
Vec interpolateRecords(const std::vector<double>& timestamps, const Series& samples, double t, int& hint)
{
    const Blend b = locate(timestamps, t, hint);
    return samples[b.first] * (1.0 - b.weight) + samples[b.second] * b.weight;
}

}  // namespace

Eigen::Vector3d interpolateVec3(const std::vector<double>& timestamps, const Eigen::MatrixX3d& samples, double t,
                                int& hint)
{
    const Blend b = locate(timestamps, t, hint);
    return (samples.row(b.first) * (1.0 - b.weight) + samples.row(b.second) * b.weight).transpose();
}

cv::Vec3d interpolateVec3d(const std::vector<double>& timestamps, const std::vector<cv::Vec3d>& samples, double t,
                           int& hint)
{
    return interpolateRecords<cv::Vec3d>(timestamps, samples, t, hint);
}

cv::Vec4d interpolateVec4d(const std::vector<double>& timestamps, const std::vector<cv::Vec4d>& samples, double t,
                           int& hint)
{
    return interpolateRecords<cv::Vec4d>(timestamps, samples, t, hint);
}

Eigen::Vector3d interpolateVec3AtMid(const std::vector<double>& timestamps, const Eigen::MatrixX3d& samples, double t)
{
    int hint = static_cast<int>(timestamps.size()) / 2;
    return interpolateVec3(timestamps, samples, t, hint);
}

std::vector<double> diff(const std::vector<double>& values)
{
    std::vector<double> result;
    for (size_t i = 1; i < values.size(); ++i)
        result.push_back(values[i] - values[i - 1]);
    return result;
}

std::vector<double> linspace(double a, double b, double count)
{
    if (count == 0)
        return {};
    if (count == 1)
        return {a};
    if (!(count > 1))
        return {b};
    std::vector<double> result;
    const double step = (b - a) / (count - 1);
    for (double k = 0; k < count - 1; ++k)
        result.push_back(a + step * k);
    result.push_back(b);
    return result;
}

}  // namespace tarsin
