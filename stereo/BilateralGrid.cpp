/*
 * Builds a sparse bilateral grid from a colour image and filters float images of the same size
 * through it. construct gives each pixel one vertex by dividing x, y, Y, U and V by 16. It then
 * stores splat, its transpose slice, the axis adjacency neighbours and the per-pixel vertex counts
 * normalizer. filter and vertexMean only read these, so construct must run first.
 */
#include "stereo/BilateralGrid.h"

#include "base/PerFrameLog.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tarsin {

namespace {

using Clock = std::chrono::steady_clock;

long long elapsedMs(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 1000000;
}

}  // namespace

void BilateralGrid::construct(cv::Mat bgr)
{
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
    auto start = Clock::now();

    width = yuv.cols;
    height = yuv.rows;
    numPixels = width * height;
    int64_t powers[5];
    // Base-255 place values pack the five cell coordinates into one key; 255^4 is past 32 bits,
    // hence int64_t.
    for (int i = 0; i < 5; ++i)
        powers[i] = static_cast<int64_t>(std::pow(255.0, i));

    std::unordered_map<int64_t, int> vertexOf;
    vertexOf.reserve(static_cast<size_t>(numPixels));
    std::vector<Eigen::Triplet<float, int>> triplets;
    triplets.reserve(static_cast<size_t>(numPixels));
    int p = 0;
    for (int y = 0; y < height; ++y) {
        const cv::Vec3b* row = yuv.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x, ++p) {
            // Pixel (40, 20) with Y 200, U 130, V 90 falls in cells 2, 1, 12, 8, 5. p counts
            // pixels row by row, the same flat order in which filter maps its input.
            const int64_t key = (x / 16) * powers[0] + (y / 16) * powers[1] + (row[x][0] / 16) * powers[2] +
                                (row[x][1] / 16) * powers[3] + (row[x][2] / 16) * powers[4];
            // The candidate index is the map's size before insertion, so a new cell takes the next
            // number and a known cell keeps its own.
            auto inserted = vertexOf.emplace(key, static_cast<int>(vertexOf.size()));
            triplets.emplace_back(inserted.first->second, p, 1.0f);
        }
    }
    numVertices = static_cast<int>(vertexOf.size());
    splat = SparseMatrix(numVertices, numPixels);
    splat.setFromTriplets(triplets.begin(), triplets.end());
    slice = SparseMatrix(splat.transpose());
    VLOG(kPerFrameLogLevel) << "grid construction:" << elapsedMs(start) << "ms";

    start = Clock::now();
    neighbours = SparseMatrix(numVertices, numVertices);
    for (int d = 0; d < 5; ++d) {
        for (int sign : {-1, 1}) {
            std::vector<Eigen::Triplet<float, int>> pairs;
            for (const auto& kv : vertexOf) {
                // A key one place value away is the adjacent cell along d; both signs are added,
                // so neighbours is symmetric.
                auto n = vertexOf.find(kv.first + sign * powers[d]);
                if (n != vertexOf.end())
                    pairs.emplace_back(kv.second, n->second, 1.0f);
            }
            SparseMatrix m(numVertices, numVertices);
            m.setFromTriplets(pairs.begin(), pairs.end());
            neighbours += m;
        }
    }
    VLOG(kPerFrameLogLevel) << "blur construction: " << elapsedMs(start) << "ms";

    // Each pixel gets its vertex's population: a vertex of 300 pixels gives each of its pixels
    // 300.
    normalizer = slice * (splat * Eigen::VectorXf::Ones(numPixels));
}

Eigen::VectorXf BilateralGrid::blur(const Eigen::VectorXf& v) const
{
    // The centre weight 10 is the 2 of [1 2 1] summed over five dimensions; each occupied
    // neighbour adds 1.
    return 10.0f * v + neighbours * v;
}

BilateralGrid::SparseMatrix BilateralGrid::blur(const SparseMatrix& m) const
{
    SparseMatrix result = neighbours * m;
    result += 10.0f * m;
    return result;
}

cv::Mat BilateralGrid::filter(cv::Mat in) const
{
    CV_Assert(in.type() == CV_32F && in.isContinuous() && static_cast<int>(in.total()) == numPixels);
    auto start = Clock::now();
    Eigen::Map<const Eigen::VectorXf> x(in.ptr<float>(), numPixels);
    Eigen::VectorXf y = slice * blur(Eigen::VectorXf(splat * x));
    y.array() /= normalizer.array();
    cv::Mat out(in.rows, in.cols, CV_32F);
    Eigen::Map<Eigen::VectorXf>(out.ptr<float>(), numPixels) = y;
    VLOG(kPerFrameLogLevel) << "blur: " << elapsedMs(start) << "ms";
    return out;
}

cv::Mat BilateralGrid::vertexMean(cv::Mat in) const
{
    CV_Assert(in.type() == CV_32F && in.isContinuous() && static_cast<int>(in.total()) == numPixels);
    Eigen::Map<const Eigen::VectorXf> x(in.ptr<float>(), numPixels);
    Eigen::VectorXf y = slice * Eigen::VectorXf(splat * x);
    y.array() /= normalizer.array();
    cv::Mat out(in.rows, in.cols, CV_32F);
    Eigen::Map<Eigen::VectorXf>(out.ptr<float>(), numPixels) = y;
    return out;
}

}  // namespace tarsin
