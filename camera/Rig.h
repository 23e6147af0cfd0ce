#pragma once
// The in-memory calibration of the camera: `RigCamera` is one lens (intrinsics,
// extrinsics, image size, mirror code), `Rig` the whole camera. Plain values,
// copied deeply; no locking.

#include <boost/property_tree/ptree_fwd.hpp>
#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tarsin {

class Datum;

class RigCamera {
public:
    RigCamera();

    // K := K, D := D, then fx, fy, skew, cx, cy are taken from K.
    void setIntrinsics(const cv::Matx33d& K, const cv::Vec4d& D);
    // Sets the four scalars and their entries of K; K(0,1) takes the current skew.
    void setFocalAndCenter(double fx, double fy, double cx, double cy);
    // Copies fx, fy, cx, cy into K (skew and the bottom row are left alone).
    void syncCameraMatrix();
    void setExtrinsics(const cv::Matx33d& R, const cv::Vec3d& t);
    // Copy in which skew, K(0,1) come from other's K and K's focal/centre
    // entries from other's scalars; exact when other's scalars and K agree.
    void copyFrom(const RigCamera& other);

    // "no", "x", "y" or "both".
    std::string flipName() const;
    // "x"/"X" 1, "y"/"Y" 2, "xy"/"XY"/"both"/"BOTH"/"b"/"B" 3, any other text 0.
    void setFlip(std::string text);

    // The camera's 112-byte calibration record as text: the decimal camera
    // number (index + 1), 224 lower-case hex digits, a two-digit XOR check value.
    std::string toCalibText(int8_t index) const;
    // Decodes one calibration record. With dropFirst the text starts with the
    // decimal camera number (one or more digits) and ends with the check value;
    // without it the text is the 224 digits of the record, optionally followed
    // by the check value. A text that is not such a record (length, non-hex
    // digits, magic, length byte, end marker, check value) gives false and
    // leaves the camera unchanged.
    bool fromCalibText(std::string text, bool dropFirst);

    // Intrinsics for a new image size. Tag "vorna" scales by the height ratio,
    // "qez" by the width ratio; any other text means "vorna" for the widths
    // 1728 and 4608 and "qez" otherwise. False, with nothing changed, when the
    // current width or height that the scale needs is not positive.
    bool rescale(int newWidth, int newHeight, std::string tag);
    bool rescaleToSize(cv::Size size, std::string tag);
    // Pixel distance from (cx, cy) at which rays `degrees` off the optical axis
    // land, measured through the camera's projector (x-z plane; 90 exactly is
    // the ray (1, 0, 0), a negative angle a the ray of 180 + a).
    float radiusAtAngle(float degrees) const;
    std::vector<float> radiusProfile(const std::vector<float>& degrees) const;

    int32_t type = 0;  // 0: "opencv-fisheye", the only kind known
    double fx = 0;     // pixels
    double fy = 0;
    double cx = 0;
    double cy = 0;
    double skew = 0;
    double fov = 180.0;  // degrees
    cv::Matx33d K = cv::Matx33d::zeros();
    cv::Vec4d D = cv::Vec4d::all(0);
    cv::Matx33d R = cv::Matx33d::zeros();  // rig point p is at R p + t in the lens
    cv::Vec3d t = cv::Vec3d::all(0);
    int32_t w = 0;  // image size, pixels
    int32_t h = 0;
    int32_t flip = 0;  // 0 none, 1 x, 2 y, 3 both
};

class Rig {
public:
    Rig();
    Rig(const Rig& other);
    Rig& operator=(const Rig& other) = default;
    ~Rig();

    // Assignment with RigCamera::copyFrom for each camera.
    void copyFrom(const Rig& other);

    // One lens centre -R^T t per camera, in rig coordinates.
    std::vector<cv::Vec3d> cameraCenters() const;
    // Mean of cameraCenters(); (0, 0, 0) without cameras.
    cv::Vec3d meanCameraCenter() const;
    // Camera i takes Ks[i], Ds[i] for i < count.
    void setIntrinsics(const std::vector<cv::Matx33d>& Ks, const std::vector<cv::Vec4d>& Ds);

    // RigCamera::rescale of every camera whose size differs; true when at
    // least one camera was rescaled.
    bool rescaleTo(int newWidth, int newHeight, std::string tag);
    bool rescaleToSize(cv::Size size, std::string tag);
    // Camera i to the size of image i (cached sizes refreshed first).
    bool rescaleToImages(std::vector<Datum>& images, std::string tag);

    // Pose tools for calibration. Rs[k], ts[k] place camera k + 1 relative to
    // camera 0; the rig is then moved so the mean lens centre is the origin.
    // Fewer than count - 1 entries change nothing.
    void setRelativePoses(const std::vector<cv::Matx33d>& Rs, const std::vector<cv::Vec3d>& ts);
    // One common rotation of all lenses, centres kept: camera 0 keeps its
    // optical axis and its vertical axis follows the normal of the lens ring.
    void levelOnRing(bool crossOrder);

    // refined.xml. loadXml reads into a fresh rig and replaces this one only
    // on success; a file without any camera, or with a number no lens can
    // have (RigXml.cpp lists the bounds), is refused. On false this rig is
    // unchanged and `error`, when given, says why: the path, then the field
    // ("camera 1, D") and the fault. saveXml writes a temporary
    // file beside the path and renames it over the path, so a failed save
    // returns false and leaves any earlier file as it was.
    bool loadXml(std::string path, std::string* error = nullptr);
    bool saveXml(std::string path) const;
    // The children of the "rig" element. fromPtree throws the property-tree
    // error on missing or unusable items (its text names the field); the rig
    // rotation (degrees in the tree) is folded into every R and left as zero.
    void toPtree(boost::property_tree::ptree& tree) const;
    void fromPtree(const boost::property_tree::ptree& tree);

    // One calibration text per camera and line; written like saveXml.
    bool saveCalibText(std::string path) const;

    int32_t count = 0;        // always cameras.size()
    int32_t orientation = 0;  // pose tools: 1 roll +90 deg, -1 roll -90 deg, else none
    std::vector<RigCamera> cameras;
    std::vector<cv::Matx33d> relRotations;
    std::vector<cv::Vec3d> relTranslations;
    std::string info;
    cv::Vec3d rig_rotation = cv::Vec3d::all(0);  // roll, pitch, yaw
};

// Number lists of refined.xml: numbers joined by ", ", written in the C locale
// in fixed notation with at least six decimals and as many more as the double
// needs to read back exactly; read by splitting at ',' and converting each
// token like atof in the C locale (missing or unreadable numbers give 0).
std::string vec3ToText(const cv::Vec3d& v);
std::string vec4ToText(const cv::Vec4d& v);
std::string mat33ToText(const cv::Matx33d& m);
void textToVec3(std::string text, cv::Vec3d& v);
void textToVec4(std::string text, cv::Vec4d& v);
void textToMat33(std::string text, cv::Matx33d& m);

}  // namespace tarsin
