#pragma once
// Bilateral-space label optimisation: one value per grid vertex, a data term
// read from a per-vertex label-loss table by linear interpolation plus the
// bistochastised grid smoothness, minimised with Ceres' L-BFGS.

#include "stereo/BilateralGrid.h"

#include <ceres/ceres.h>

#include <limits>
#include <vector>

namespace tarsin {

class fast_bilateral_solver {
public:
    class fast_bilateral_problem : public ceres::FirstOrderFunction {
    public:
        fast_bilateral_problem(const BilateralGrid::SparseMatrix* smoothness, const BilateralGrid* grid,
                               const std::vector<int>* loss, int numLabels, float lambda);
        bool Evaluate(const double* parameters, double* cost, double* gradient) const override;
        int NumParameters() const override { return numVertices; }

        const BilateralGrid::SparseMatrix* smoothness;
        const BilateralGrid* grid;
        const std::vector<int>* loss;
        int numLabels;
        float lambda;
        int numVertices;
        float penalty = 500.0f;
        int maxHistory = 0;
        mutable double bestCost = std::numeric_limits<double>::max();
        mutable std::vector<std::vector<float>> history;
    };

    // Labels 0 .. numLabels-1 per pixel (CV_32F, constant over each vertex).
    cv::Mat solve(cv::Mat initial, const BilateralGrid& grid, const std::vector<int>& loss, int numLabels,
                  float lambda);
    static void bistochastize(const BilateralGrid& grid, BilateralGrid::SparseMatrix& Dn,
                              BilateralGrid::SparseMatrix& Dm);
    static void initialValues(const BilateralGrid& grid, const cv::Mat& image, double* values);

    std::vector<cv::Mat> history;
};

}  // namespace tarsin
