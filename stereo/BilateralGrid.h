#pragma once
// Sparse bilateral grid of one reference colour image: every pixel belongs to
// one vertex of a 5-D grid over (x, y, Y, U, V) with cell size 16; splat,
// [1 2 1] blur along each dimension and slice are sparse matrices.

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <opencv2/core.hpp>

namespace tarsin {

class BilateralGrid {
public:
    using SparseMatrix = Eigen::SparseMatrix<float, Eigen::RowMajor, int>;

    BilateralGrid() = default;

    // Reference image: 8-bit BGR. Vertices are numbered in the order their
    // cell is first met, scanning rows from the top, each from the left.
    void construct(cv::Mat bgr);

    // slice(blur(splat(x))) / normalizer for a continuous CV_32F image of the
    // reference size. Only ratios of two filter results are meaningful.
    cv::Mat filter(cv::Mat in) const;
    // Every pixel gets the mean of its vertex's pixels.
    cv::Mat vertexMean(cv::Mat in) const;

    Eigen::VectorXf blur(const Eigen::VectorXf& v) const;
    SparseMatrix blur(const SparseMatrix& m) const;

    int vertexCount() const { return numVertices; }
    const SparseMatrix& splatMatrix() const { return splat; }
    const SparseMatrix& sliceMatrix() const { return slice; }

    int numVertices = 0;
    int numPixels = 0;
    int width = 0;
    int height = 0;
    SparseMatrix splat;
    SparseMatrix slice;
    SparseMatrix neighbours;
    Eigen::VectorXf normalizer;
};

}  // namespace tarsin
