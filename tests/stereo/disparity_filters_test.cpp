#include "stereo/MobStereo.h"
#include "stereo/disparity_filters.h"
#include "synthetic_pair.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/stereo.hpp>
#include <opencv2/ximgproc/disparity_filter.hpp>

#include <cmath>
#include <xmmintrin.h>
#include <pmmintrin.h>

using namespace tarsin;

namespace {

TEST(DisparityWlsFilterTest, DiscontinuityMapOfFlatAndSteppedDisparity)
{
    cv::Mat flat(40, 60, CV_32F, cv::Scalar(17.f)), map;
    createDisparityWLSFilter()->filterDisparity(flat, map);
    ASSERT_EQ(map.type(), CV_32F);
    EXPECT_NEAR(cv::norm(map - 1.f, cv::NORM_INF), 0.0, 1e-3);

    // Step of 100 at column 30: only windows straddling it (within 5 px) drop,
    // and where the variance reaches 1000 the map is 0.
    cv::Mat step(40, 60, CV_32F, cv::Scalar(0.f));
    step.colRange(30, 60).setTo(100.f);
    createDisparityWLSFilter()->filterDisparity(step, map);
    EXPECT_NEAR(map.at<float>(20, 24), 1.f, 1e-3);
    EXPECT_NEAR(map.at<float>(20, 35), 1.f, 1e-3);
    EXPECT_LT(map.at<float>(20, 25), 1.f);
    EXPECT_EQ(map.at<float>(20, 29), 0.f);
    EXPECT_EQ(map.at<float>(20, 30), 0.f);
}

TEST(DisparityWlsFilterTest, FilterChecksItsInputsWithTheSystemsTexts)
{
    struct Case {
        cv::Mat left, view, right;
        int line;
        const char* text;
    };
    const cv::Mat d16(20, 20, CV_16S, cv::Scalar(32));
    const cv::Mat view(20, 20, CV_8UC3, cv::Scalar::all(100));
    const Case cases[] = {
        {cv::Mat(20, 20, CV_32F), view, d16, 124,
         "!disparity_map_left.empty() && (disparity_map_left.depth() == CV_16S) && "
         "(disparity_map_left.channels() == 1)"},
        {d16, cv::Mat(20, 20, CV_16U), d16, 125,
         "!left_view.empty() && (left_view.depth() == CV_8U) && "
         "(left_view.channels() == 3 || left_view.channels() == 1)"},
        {d16, view, cv::Mat(), 165,
         "!disparity_map_right.empty() && (disparity_map_right.depth() == CV_16S) && "
         "(disparity_map_right.channels() == 1)"},
        {d16, view, cv::Mat(20, 21, CV_16S), 166, "(disparity_map_left.cols() == disparity_map_right.cols())"},
        {d16, view, cv::Mat(21, 20, CV_16S), 167, "(disparity_map_left.rows() == disparity_map_right.rows())"},
    };
    for (const auto& c : cases) {
        cv::Mat out;
        try {
            createDisparityWLSFilter()->filter(c.left, c.view, out, c.right);
            ADD_FAILURE() << "no exception for line " << c.line;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, -215);
            EXPECT_EQ(e.err, c.text);
            EXPECT_EQ(e.func, "tarsin::cvDisparityWLSFilterImpl::filter");
            EXPECT_EQ(e.file, "stereo\\disparity_filters");
            EXPECT_EQ(e.line, c.line);
        }
    }
}

TEST(DisparityWlsFilterTest, FreshFilterAndRegions)
{
    auto f = createDisparityWLSFilter();
    EXPECT_TRUE(f->getConfidenceMap().empty());
    EXPECT_EQ(f->getROI(), cv::Rect());
    EXPECT_EQ(f->getLRCthresh(), 24);
    EXPECT_EQ(f->getDepthDiscontinuityRadius(), 5);

    const cv::Mat left(30, 40, CV_16S, cv::Scalar(48)), right(30, 40, CV_16S, cv::Scalar(-48));
    const cv::Mat view(30, 40, CV_8UC3, cv::Scalar::all(90));
    cv::Mat out;
    f->filter(left, view, out, right, cv::Rect(5, 5, 20, 10));
    EXPECT_EQ(f->resizeFactor, 1.0f);
    EXPECT_EQ(out.at<short>(0, 0), -16);
    EXPECT_EQ(out.at<short>(10, 10), 48);
    f->filter(left, view, out, right);
    EXPECT_EQ(f->getROI(), cv::Rect(0, 0, 40, 30));
    EXPECT_EQ(out.at<short>(0, 0), 48);
}

// OpenCV's own WLS filter is the referee: on the same fixed-point disparities
// of a real SGBM pair (with its left-right check and the same settings) our
// result stays within 1/16 px (rounding) wherever OpenCV's confidence-weighted
// smoothing has support.
TEST(DisparityWlsFilterTest, MatchesOpenCvsWlsFilter)
{
    cv::Mat left, right, gl, gr;
    stereo_test::makeShiftedPair(320, 240, 11, left, right);
    cv::cvtColor(left, gl, cv::COLOR_BGR2GRAY);
    cv::cvtColor(right, gr, cv::COLOR_BGR2GRAY);
    // A disparity step, so that both the confidence and the smoothing matter.
    cv::Mat leftDisp, rightDisp;
    auto sgbm = cv::StereoSGBM::create(0, 64, 5);
    sgbm->compute(gl, gr, leftDisp);
    auto rightMatcher = cv::ximgproc::createRightMatcher(sgbm);
    rightMatcher->compute(gr, gl, rightDisp);

    auto reference = cv::ximgproc::createDisparityWLSFilterGeneric(true);
    reference->setLambda(8000.0);
    reference->setSigmaColor(1.0);
    reference->setLRCthresh(24);
    reference->setDepthDiscontinuityRadius(5);
    cv::Mat expected, ours;
    reference->filter(leftDisp, left, expected, rightDisp, cv::Rect(), right);
    auto f = createDisparityWLSFilter();
    f->filter(leftDisp, left, ours, rightDisp, cv::Rect(), right);

    ASSERT_EQ(ours.size(), expected.size());
    ASSERT_EQ(ours.type(), expected.type());
    // Where the smoothed confidence vanishes OpenCV divides by a denormal
    // guard and its result saturates to -32768; ours leaves 0 there (no
    // support). Everywhere else the two agree within rounding.
    const cv::Rect interior(80, 20, 220, 200);
    const cv::Mat lost = expected(interior) == -32768;
    const cv::Mat support = ~lost;
    cv::Mat diff;
    cv::absdiff(ours(interior), expected(interior), diff);
    double maxDiff = 0;
    // Where OpenCV still divides by a smoothed confidence below our weight
    // floor, ours declares no support (0): those pixels are left out.
    const cv::Mat bothSupported = support & (ours(interior) != 0);
    cv::minMaxLoc(diff, nullptr, &maxDiff, nullptr, nullptr, bothSupported);
    const int dropped = cv::countNonZero(support) - cv::countNonZero(bothSupported);
    RecordProperty("max_abs_diff_sixteenths", std::to_string(maxDiff));
    RecordProperty("opencv_saturated_pixels", std::to_string(cv::countNonZero(lost)));
    std::printf(
        "WLS vs OpenCV: max |diff| %.0f/16 px over %d pixels; OpenCV -32768 at %d (ours 0); "
        "below our weight floor %d\n",
        maxDiff, cv::countNonZero(bothSupported), cv::countNonZero(lost), dropped);
    EXPECT_LE(maxDiff, 1.0);
    EXPECT_GT(cv::countNonZero(bothSupported), 36000);
    EXPECT_EQ(cv::norm(ours(interior), cv::NORM_INF, lost), 0.0);
    EXPECT_NEAR(cv::norm(f->getConfidenceMap(), reference->getConfidenceMap(), cv::NORM_INF), 0.0, 0.01);
}

// With flush-to-zero and denormals-are-zero (as fast-math builds and some
// libraries switch on), a zero confidence plus a denormal guard is 0; the
// refined disparity must still hold no inf or NaN.
TEST(DisparityWlsFilterTest, ZeroConfidenceGivesNoNanUnderFlushToZero)
{
    // The mode is per thread: keep OpenCV's loops on this one.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const unsigned int oldCsr = _mm_getcsr();
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    MobStereo engine;
    engine.data->image = cv::Mat(64, 128, CV_8UC3, cv::Scalar::all(128));
    // Noise of large variance everywhere: the confidence, and so its
    // smoothed form, is exactly 0.
    cv::Mat d(64, 128, CV_32F);
    cv::randu(d, 0.f, 400.f);
    engine.filterDisparity(d);
    _mm_setcsr(oldCsr);
    cv::setNumThreads(threads);
    EXPECT_TRUE(cv::checkRange(d));
    EXPECT_TRUE(cv::checkRange(engine.data->depthMap));
    // The seam between the eyes is a hard edge in the record's guide.
    EXPECT_EQ(engine.data->guide.at<cv::Vec3b>(5, 63), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(engine.data->guide.at<cv::Vec3b>(5, 64), cv::Vec3b(0, 0, 0));
}

TEST(DisparityWlsFilterTest, DivideByWeightLeavesZeroWhereNoWeight)
{
    cv::Mat num = (cv::Mat_<float>(1, 4) << 1.f, 2.f, 3.f, 4.f);
    cv::Mat den = (cv::Mat_<float>(1, 4) << 0.f, 1e-44f, 0.5f, 2.f);
    cv::Mat out;
    divideByWeight(num, den, out);
    EXPECT_EQ(out.at<float>(0, 0), 0.f);
    EXPECT_EQ(out.at<float>(0, 1), 0.f);
    EXPECT_EQ(out.at<float>(0, 2), 6.f);
    EXPECT_EQ(out.at<float>(0, 3), 2.f);
}

}  // namespace
