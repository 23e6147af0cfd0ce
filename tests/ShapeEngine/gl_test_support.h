#pragma once
// Helpers of the GL tests: the shared context, a QObject to parent
// programs, read-backs turned into image order, and an Engine to call the
// base operations with.

#include "ShapeEngine/Engine.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace shapeengine_test {

bool makeContextCurrent();
QOpenGLContext* context();

// A fixture with the context current, a parent for the programs and an
// engine for targets, uploads and read-backs.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeContextCurrent());
        engine.initializeEngineFunctions();
        gl.initializeOpenGLFunctions();
    }
    void TearDown() override
    {
        for (FrameBuffer* b : {&target, &second})
            delete b->fbo;
        for (QOpenGLTexture* t : textures)
            delete t;
    }

    // Binds `buffer` and clears it to transparent black.
    void bindAndClear(const FrameBuffer& buffer)
    {
        engine.bindFbo(buffer, buffer.size);
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }

    QOpenGLTexture* upload(const cv::Mat& image)
    {
        QOpenGLTexture* texture = nullptr;
        engine.uploadMat(image, texture);
        textures.push_back(texture);
        return texture;
    }

    Engine engine{"test"};
    QOpenGLFunctions gl;
    QObject parent;
    FrameBuffer target;
    FrameBuffer second;
    std::vector<QOpenGLTexture*> textures;
};

// Largest absolute difference of two images of one size and type.
inline double maxDiff(const cv::Mat& a, const cv::Mat& b)
{
    return cv::norm(a, b, cv::NORM_INF);
}

inline double psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask = cv::Mat())
{
    cv::Mat fa, fb;
    a.convertTo(fa, CV_64F);
    b.convertTo(fb, CV_64F);
    cv::Mat diff = fa - fb;
    diff = diff.mul(diff);
    if (!mask.empty())
        diff.setTo(0, mask == 0);
    const cv::Scalar sums = cv::sum(diff);
    const double count = (mask.empty() ? a.total() : cv::countNonZero(mask)) * a.channels();
    const double mse = (sums[0] + sums[1] + sums[2] + sums[3]) / count;
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace shapeengine_test
