#pragma once
// Dense correspondence network of the 180° depth road. It keeps the interface
// of a learned correspondence library but computes the correspondences with
// OpenCV's DIS optical flow, tuned by a small model file of "key value" lines:
//
//   name <text>            the model's name; "-bidir" at the end marks a
//                          bidirectional model
//   preset ultrafast|fast|medium
//   finest_scale <int>     patch_size <int>    patch_stride <int>
//   gradient_iterations <int>  variational_iterations <int>
//   mean_normalization 0|1     spatial_propagation 0|1
//
// Reach: DIS follows a displacement through its pyramid, so a constant shift
// of a whole view is found far beyond the 180° road's parallax (56 pixels at
// 1024, tested). An object whose parallax differs from its surroundings' by
// more than a few pixels -- a thing half a metre away (about 38 pixels at
// 1024) in front of a far background -- is often lost at the coarse levels
// and given its surroundings' flow. The depth road therefore checks the flow
// against the pair and matches again where it fails (StitcherDepth).
//
// Paths must be absolute: the model is never looked up relative to the
// working directory. The weights file is optional (DIS has no learned
// weights); when named it must exist. An unknown key, or a value DIS cannot
// run with at the input size (see the constructor), makes the file malformed.

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <string>

struct MatchweaveSetting {
    int inputWidth = 0;
    int inputHeight = 0;
    std::string definitionFile;
    std::string weightsFile;
    std::string device;
    int flag = 0;
};

template <typename T>
class Matchweave {
public:
    // Throws std::runtime_error, naming the file and the key, when the model
    // file is missing or malformed or the input size is not positive.
    explicit Matchweave(const MatchweaveSetting& setting);

    bool loaded() const { return m_loaded; }
    std::string name() const { return m_name; }

    // Flow of `first` to `second` at the input size, scaled back to the
    // images' size: CV_32FC2, (dx, dy) in pixels of the first image. The
    // integer argument is unused.
    void calcCorrespondence(const cv::Mat& first, const cv::Mat& second, cv::Mat& result, int);
    // Both directions, each result that of the image in the same place:
    // result1 the correspondence of `first` (first -> second), result2 that
    // of `second` (second -> first). CorrespondenceNet::calc hands them to
    // its caller crossed, and the depth stage reads them crossed.
    void calcCorrespondence_bidirectional(const cv::Mat& first, const cv::Mat& second, cv::Mat& result1,
                                          cv::Mat& result2, int);
    // Prints the memory held by the flow's input buffers to standard output.
    void memoryUsed();

private:
    cv::Mat toInput(const cv::Mat& image) const;

    MatchweaveSetting m_setting;
    std::string m_name;
    bool m_loaded = false;
    cv::Ptr<cv::DISOpticalFlow> m_flow;
    size_t m_bytes = 0;
};

extern template class Matchweave<float>;
