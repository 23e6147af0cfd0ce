/*
 * Minimises over one value per bilateral-grid vertex a cost of lambda times a data term, read from
 * an integer label-loss table, plus the smoothness x·Ax, using Ceres' gradient-only solver. solve
 * starts from each vertex's mean of the initial image. It builds A from the diagonals that
 * bistochastize returns and the grid blur, and hands fast_bilateral_problem pointers to A, the
 * grid and the loss table. It then runs at most 200 iterations and slices the vertex solution back
 * to pixels. Evaluate can record improving iterates in the problem's history, and solve slices
 * these into its own history.
 */
#include "stereo/fast_bilateral_solver.h"

#include "base/PerFrameLog.h"

#include <cmath>

namespace tarsin {

using SparseMatrix = BilateralGrid::SparseMatrix;

// Only pointers are kept, so the smoothness matrix, the grid and the loss table must outlive the
// problem. In solve they are locals or arguments that stay alive through ceres::Solve.
fast_bilateral_solver::fast_bilateral_problem::fast_bilateral_problem(const SparseMatrix* smoothness_,
                                                                      const BilateralGrid* grid_,
                                                                      const std::vector<int>* loss_, int numLabels_,
                                                                      float lambda_)
    : smoothness(smoothness_),
      grid(grid_),
      loss(loss_),
      numLabels(numLabels_),
      lambda(lambda_),
      numVertices(grid_->numVertices)
{}

bool fast_bilateral_solver::fast_bilateral_problem::Evaluate(const double* parameters, double* cost,
                                                             double* gradient) const
{
    // Ceres hands parameters as doubles while the grid matrices are float, so x is cast down here
    // and the gradient is cast back up when written.
    const Eigen::VectorXf x = Eigen::Map<const Eigen::VectorXd>(parameters, numVertices).cast<float>();
    const Eigen::VectorXf Ax = (*smoothness) * x;
    // The smoothness cost s is x·Ax, and its gradient is taken as 2Ax just below.
    const float s = x.dot(Ax);
    if (gradient)
        Eigen::Map<Eigen::VectorXd>(gradient, numVertices) = (2.0f * Ax).cast<double>();
    float data = 0.f;
    // The loss table holds numLabels integers per vertex, row after row, so vertex i's costs start
    // at numLabels * i.
    const int* table = loss->data();
    for (int i = 0; i < numVertices; ++i) {
        const float v = x[i];
        float slope;
        // Below label 0, or at or above the last label, the cost is a flat 500 and the slope
        // points back into range. Through gradient[i] += -slope * lambda, v < 0 gets a negative
        // gradient, so descent raises v, and the top end the reverse. Sending v == numLabels-1 to
        // this branch also keeps index t + 1 inside the vertex's row.
        if (v < 0.f) {
            data += 500.f;
            slope = penalty;
        } else if (v >= numLabels - 1) {
            data += 500.f;
            slope = -penalty;
        } else {
            // Linear interpolation between the two neighbouring labels. For example, with
            // numLabels 5 and v = 2.3, t = 2, a = table[5i+2] and b = table[5i+3], and the data
            // grows by 0.7a + 0.3b.
            const int t = static_cast<int>(std::floor(v));
            const float a = static_cast<float>(table[numLabels * i + t]);
            const float b = static_cast<float>(table[numLabels * i + t + 1]);
            data += (t + 1 - v) * a + (v - t) * b;
            // The derivative of the interpolation in v is b - a. slope holds its negative, which
            // is why it is subtracted below.
            slope = a - b;
        }
        if (gradient)
            gradient[i] += -slope * lambda;
    }
    *cost = static_cast<double>(data * lambda + s);
    // A snapshot is kept only when the cost strictly beats the best so far and fewer than
    // maxHistory are held. With maxHistory at its default of 0, nothing is recorded. bestCost and
    // history are mutable because Evaluate is const.
    if (*cost < bestCost && static_cast<int>(history.size()) < maxHistory) {
        history.emplace_back(x.data(), x.data() + numVertices);
        bestCost = *cost;
    }
    return true;
}

void fast_bilateral_solver::bistochastize(const BilateralGrid& grid, SparseMatrix& Dn, SparseMatrix& Dm)
{
    // m[v] is the number of pixels splatted onto vertex v.
    const Eigen::VectorXf m = grid.splat * Eigen::VectorXf::Ones(grid.numPixels);
    Eigen::VectorXf n = Eigen::VectorXf::Ones(grid.numVertices);
    // A fixed 16 steps are taken. delta is only logged and never stops the loop early.
    for (int i = 0; i < 16; ++i) {
        // Elementwise n ← sqrt(n·m / blur(n)). At a fixed point n² = n·m / blur(n), that is
        // n·blur(n) = m.
        const Eigen::VectorXf next = (n.array() * m.array() / grid.blur(n).array()).sqrt().matrix();
        const float delta = (next - n).sum();
        VLOG(kPerFrameLogLevel) << "bistochastize delta: " << delta;
        n = next;
    }
    // mm = n·blur(n) becomes the diagonal of Dm, and n itself becomes the diagonal of Dn.
    const Eigen::VectorXf mm = (n.array() * grid.blur(n).array()).matrix();
    std::vector<Eigen::Triplet<float, int>> tn, tm;
    for (int v = 0; v < grid.numVertices; ++v) {
        tn.emplace_back(v, v, n[v]);
        tm.emplace_back(v, v, mm[v]);
    }
    Dn = SparseMatrix(grid.numVertices, grid.numVertices);
    Dm = SparseMatrix(grid.numVertices, grid.numVertices);
    Dn.setFromTriplets(tn.begin(), tn.end());
    Dm.setFromTriplets(tm.begin(), tm.end());
}

void fast_bilateral_solver::initialValues(const BilateralGrid& grid, const cv::Mat& image, double* values)
{
    // The image is read as one flat vector of numPixels floats, so it must be continuous CV_32F,
    // as solve asserts.
    Eigen::Map<const Eigen::VectorXf> y(image.ptr<float>(), grid.numPixels);
    const Eigen::VectorXf sum = grid.splat * y;
    const Eigen::VectorXf count = grid.splat * Eigen::VectorXf::Ones(grid.numPixels);
    for (int v = 0; v < grid.numVertices; ++v)
        values[v] = sum[v] / count[v];
}

cv::Mat fast_bilateral_solver::solve(cv::Mat initial, const BilateralGrid& grid, const std::vector<int>& loss,
                                     int numLabels, float lambda)
{
    // The flat Eigen map in initialValues and the slicing into an initial-sized Mat both depend on
    // this type, continuity and pixel count.
    CV_Assert(initial.type() == CV_32F && initial.isContinuous() &&
              static_cast<int>(initial.total()) == grid.numPixels);
    std::vector<double> x0(static_cast<size_t>(grid.numVertices));
    initialValues(grid, initial, x0.data());
    SparseMatrix Dn, Dm;
    bistochastize(grid, Dn, Dm);
    // A = Dm - Dn·B·Dn, where grid.blur applied to Dn gives B·Dn.
    const SparseMatrix blurred = grid.blur(Dn);
    const SparseMatrix DnBlurDn = Dn * blurred;
    const SparseMatrix A = Dm - DnBlurDn;

    ceres::GradientProblemSolver::Options options;
    options.max_num_iterations = 200;
    // Off, Ceres writes its per-iteration progress to glog's verbose level 1,
    // the level of our own per-frame lines.
    options.minimizer_progress_to_stdout = false;
    // ceres::GradientProblem takes ownership of the function object. The raw pointer stays valid
    // until problem leaves scope at the end of solve, so reading its history below is valid.
    auto* problemFunction = new fast_bilateral_problem(&A, &grid, &loss, numLabels, lambda);
    ceres::GradientProblem problem(problemFunction);
    ceres::GradientProblemSolver::Summary summary;
    // Ceres updates x0 in place, and that solution is read back right after.
    ceres::Solve(options, problem, x0.data(), &summary);
    VLOG(kPerFrameLogLevel) << summary.FullReport();

    const Eigen::VectorXf x = Eigen::Map<const Eigen::VectorXd>(x0.data(), grid.numVertices).cast<float>();
    // Turns a vertex vector into a per-pixel CV_32F image of initial's size through the grid's
    // slice matrix.
    auto sliced = [&](const Eigen::VectorXf& v) {
        cv::Mat out(initial.rows, initial.cols, CV_32F);
        Eigen::Map<Eigen::VectorXf>(out.ptr<float>(), grid.numPixels) = grid.slice * v;
        return out;
    };
    cv::Mat result = sliced(x);
    // Each solve replaces the previous history rather than adding to it.
    history.clear();
    for (const auto& h : problemFunction->history)
        history.push_back(sliced(Eigen::Map<const Eigen::VectorXf>(h.data(), grid.numVertices)));
    return result;
}

}  // namespace tarsin
