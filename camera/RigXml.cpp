// refined.xml: the rig calibration file, read and written with Boost.PropertyTree.
// Every number goes through the C locale: the user's locale (a comma decimal
// separator, digit grouping) must never reach the file or its reading.

#include "camera/Rig.h"
#include "base/atomic_file.h"
#include "camera/rotation.h"
#include "base/string_utils.h"
#include "base/angles.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/stream_translator.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <charconv>
#include <clocale>
#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>

#include <locale.h>
#include <stdlib.h>

namespace tarsin {

namespace {

using boost::property_tree::ptree;

// A refined.xml is a few kilobytes. The XML parser recurses once per nesting
// level, so a deeply nested document would overflow the stack: both limits
// are checked before parsing.
constexpr std::streamoff kMaxFileBytes = 1 << 20;
constexpr int kMaxDepth = 64;

template <typename T>
boost::property_tree::stream_translator<char, std::char_traits<char>, std::allocator<char>, T> classicTranslator()
{
    return boost::property_tree::stream_translator<char, std::char_traits<char>, std::allocator<char>, T>(
        std::locale::classic());
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Shortest fixed-notation text that reads back as the same double, padded to
// at least six decimals: whatever "%f" wrote before still reads the same
// (1 -> 1.000000, 0.1 -> 0.100000), and small values keep their digits
// (1.2e-7 -> 0.00000012) instead of becoming 0.000000.
std::string numberText(double value)
{
    char buffer[400];  // a double in fixed notation needs at most ~330 characters
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (!std::isfinite(value))
        return text;
    size_t dot = text.find('.');
    if (dot == std::string::npos) {
        dot = text.size();
        text += '.';
    }
    while (text.size() - dot - 1 < 6)
        text += '0';
    return text;
}

std::string joinNumbers(const double* values, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            text += ", ";
        text += numberText(values[i]);
    }
    return text;
}

// atof in the C locale: leading blanks allowed, stops at the first character
// that cannot continue the number, no number gives 0.
void splitNumbers(const std::string& text, double* values, int n)
{
    std::vector<std::string> tokens;
    split(text, ',', tokens);
    for (int i = 0; i < n; ++i)
        values[i] = i < static_cast<int>(tokens.size()) ? strtod_l(tokens[i].c_str(), nullptr, cLocale()) : 0.0;
}

// Upper bound of the element nesting depth, without parsing the document
// (comments, processing instructions, CDATA and declarations are skipped,
// quoted attribute values may hold '>' or "/>").
int nestingDepth(const std::string& xml)
{
    int depth = 0;
    int maxDepth = 0;
    size_t i = 0;
    const size_t n = xml.size();
    auto skipPast = [&](const char* end) {
        const size_t found = xml.find(end, i);
        i = found == std::string::npos ? n : found + std::char_traits<char>::length(end);
    };
    while (i < n) {
        if (xml[i] != '<') {
            ++i;
            continue;
        }
        if (xml.compare(i, 4, "<!--") == 0) {
            skipPast("-->");
        } else if (xml.compare(i, 9, "<![CDATA[") == 0) {
            skipPast("]]>");
        } else if (xml.compare(i, 2, "<?") == 0) {
            skipPast("?>");
        } else if (xml.compare(i, 2, "<!") == 0) {
            skipPast(">");
        } else if (xml.compare(i, 2, "</") == 0) {
            --depth;
            skipPast(">");
        } else {
            // An opening tag: find its end outside quotes.
            char quote = 0;
            size_t j = i + 1;
            for (; j < n; ++j) {
                const char c = xml[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            const bool selfClosing = j < n && xml[j - 1] == '/';
            if (!selfClosing)
                maxDepth = std::max(maxDepth, ++depth);
            i = j + 1;
        }
    }
    return maxDepth;
}

bool readSmallFile(const std::string& path, std::string& content)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || size > kMaxFileBytes)
        return false;
    file.seekg(0, std::ios::beg);
    content.resize(static_cast<size_t>(size));
    file.read(&content[0], size);
    return static_cast<std::streamoff>(file.gcount()) == size;
}

// What no lens can have. The lens model maps a ray at angle theta from the
// optical axis to the image radius f * theta * (1 + k1 theta^2 + k2 theta^4 +
// k3 theta^6 + k4 theta^8), then rotates by R and moves by t. A file is
// refused when a number of it is not finite, or when:
// - a focal length (fx, fy) is not in (0, 1e6] pixels: at 1e6 pixels even a
//   16384-pixel-wide image would see less than one degree;
// - a principal point, skew or entry of K lies beyond 1e6 pixels: no image is
//   that large;
// - a distortion coefficient exceeds 100 in magnitude: at theta = 1 rad (57
//   degrees, inside every fisheye's field) each term alone is k, so 100 would
//   stretch the angle a hundredfold; calibrated fisheyes stay below 1;
// - R is not a rotation: R R^T differs from the identity by more than 0.01 in
//   an entry (files written with six decimals are within 1e-5) or det R <= 0;
// - the field of view or a rig rotation angle exceeds a full turn (360
//   degrees); a field of view of 0 or less means "not limited".
// The translation only has to be finite: its unit is the rig's own.
constexpr double kMaxFocalPixels = 1e6;
constexpr double kMaxPixels = 1e6;
constexpr double kMaxDistortion = 100;
constexpr double kRotationTolerance = 0.01;
constexpr double kFullTurnDegrees = 360;

// Shortest text that reads back as the value ("nan", "inf", "1e+300").
std::string shortText(double value)
{
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

// Refusals name the field: "camera 1, D", "rig_rotation".
[[noreturn]] void refuse(const std::string& field, const std::string& why)
{
    throw boost::property_tree::ptree_bad_data(field + ": " + why, field);
}

void checkFinite(const std::string& field, const double* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            refuse(field, shortText(values[i]) + " is not a finite number");
}

void checkMagnitude(const std::string& field, const double* values, int n, double bound, const char* unit)
{
    checkFinite(field, values, n);
    for (int i = 0; i < n; ++i)
        if (std::fabs(values[i]) > bound)
            refuse(field, shortText(values[i]) + unit + " is outside ±" + shortText(bound) + unit);
}

void checkFocal(const std::string& field, double f)
{
    checkFinite(field, &f, 1);
    if (!(f > 0 && f <= kMaxFocalPixels))
        refuse(field, shortText(f) + " pixels is not a focal length (0 < f <= " + shortText(kMaxFocalPixels) + ")");
}

void checkRotation(const std::string& field, const cv::Matx33d& R)
{
    checkFinite(field, R.val, 9);
    const double error = cv::norm(R * R.t() - cv::Matx33d::eye(), cv::NORM_INF);
    if (!(error <= kRotationTolerance) || !(cv::determinant(R) > 0))
        refuse(field, "not a rotation (R R^T differs from the identity by " + shortText(error) + ", det " +
                          shortText(cv::determinant(R)) + ")");
}

// A required attribute that reads as a double in full (blanks around it allowed).
double attribute(const ptree& node, const std::string& camera, const char* name)
{
    const std::string field = camera + ", " + name;
    const boost::optional<std::string> text = node.get_optional<std::string>(std::string("<xmlattr>.") + name);
    if (!text)
        refuse(field, "missing");
    const boost::optional<double> value =
        node.get_optional<double>(std::string("<xmlattr>.") + name, classicTranslator<double>());
    if (!value)
        refuse(field, "\"" + *text + "\" is not a number");
    return *value;
}

// A required number-list element.
std::string listText(const ptree& node, const std::string& camera, const char* name)
{
    const boost::optional<std::string> text = node.get_optional<std::string>(name);
    if (!text)
        refuse(camera + ", " + name, "missing");
    return *text;
}

bool isRegularFile(const std::string& path)
{
    boost::system::error_code error;
    return boost::filesystem::is_regular_file(boost::filesystem::status(path, error));
}

}  // namespace

std::string vec3ToText(const cv::Vec3d& v)
{
    return joinNumbers(v.val, 3);
}
std::string vec4ToText(const cv::Vec4d& v)
{
    return joinNumbers(v.val, 4);
}
std::string mat33ToText(const cv::Matx33d& m)
{
    return joinNumbers(m.val, 9);
}
void textToVec3(std::string text, cv::Vec3d& v)
{
    splitNumbers(text, v.val, 3);
}
void textToVec4(std::string text, cv::Vec4d& v)
{
    splitNumbers(text, v.val, 4);
}
void textToMat33(std::string text, cv::Matx33d& m)
{
    splitNumbers(text, m.val, 9);
}

void Rig::toPtree(ptree& tree) const
{
    const auto doubles = classicTranslator<double>();
    const auto ints = classicTranslator<int32_t>();
    tree.put("info", info);
    tree.put("rig_rotation", vec3ToText(rig_rotation));
    for (size_t i = 0; i < cameras.size() && i < static_cast<size_t>(std::max(count, 0)); ++i) {
        const RigCamera& camera = cameras[i];
        ptree node;
        node.put("<xmlattr>.type", "opencv-fisheye");
        node.put("<xmlattr>.fx", camera.fx, doubles);
        node.put("<xmlattr>.fy", camera.fy, doubles);
        node.put("<xmlattr>.cx", camera.cx, doubles);
        node.put("<xmlattr>.cy", camera.cy, doubles);
        node.put("<xmlattr>.skew", camera.skew, doubles);
        node.put("<xmlattr>.fov", camera.fov, doubles);
        node.put("<xmlattr>.w", camera.w, ints);
        node.put("<xmlattr>.h", camera.h, ints);
        node.put("<xmlattr>.flip", camera.flipName());
        node.put("K", mat33ToText(camera.K));
        node.put("D", vec4ToText(camera.D));
        node.put("R", mat33ToText(camera.R));
        node.put("t", vec3ToText(camera.t));
        tree.add_child("cameras.camera", node);
    }
}

void Rig::fromPtree(const ptree& tree)
{
    const auto ints = classicTranslator<int32_t>();

    // Everything is read into locals first, so a throw leaves this rig as it was.
    const std::string newInfo = tree.get<std::string>("info", "");
    cv::Vec3d degrees;
    textToVec3(tree.get<std::string>("rig_rotation", ""), degrees);
    checkMagnitude("rig_rotation", degrees.val, 3, kFullTurnDegrees, " degrees");
    cv::Vec3d radians;
    for (int i = 0; i < 3; ++i)
        radians[i] = degreesToRadians(degrees[i]);
    const cv::Mat rotation = rotationFromRollPitchYaw(static_cast<float>(radians[0]), static_cast<float>(radians[1]),
                                                      static_cast<float>(radians[2]));
    cv::Matx33d M;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M(r, c) = rotation.at<float>(r, c);
    const cv::Matx33d Mt = M.t();

    std::vector<RigCamera> newCameras;
    for (const ptree::value_type& child : tree.get_child("cameras")) {
        // Attributes and comments are not cameras; any element name is.
        if (!child.first.empty() && child.first[0] == '<')
            continue;
        const ptree& node = child.second;
        const std::string name = "camera " + std::to_string(newCameras.size());
        RigCamera camera;
        camera.type = 0;  // "opencv-fisheye" is the only kind; other texts read as it too
        camera.fx = attribute(node, name, "fx");
        camera.fy = attribute(node, name, "fy");
        camera.cx = attribute(node, name, "cx");
        camera.cy = attribute(node, name, "cy");
        camera.skew = attribute(node, name, "skew");
        // Not a number (nan and inf do not read as one either): 180.
        camera.fov = node.get<double>("<xmlattr>.fov", 180.0, classicTranslator<double>());
        camera.setFlip(node.get<std::string>("<xmlattr>.flip", "no"));
        const boost::optional<int32_t> width = node.get_optional<int32_t>("<xmlattr>.w", ints);
        const boost::optional<int32_t> height = node.get_optional<int32_t>("<xmlattr>.h", ints);
        camera.w = width.value_or(-1);
        camera.h = height.value_or(-1);

        checkFocal(name + ", fx", camera.fx);
        checkFocal(name + ", fy", camera.fy);
        checkMagnitude(name + ", cx", &camera.cx, 1, kMaxPixels, " pixels");
        checkMagnitude(name + ", cy", &camera.cy, 1, kMaxPixels, " pixels");
        checkMagnitude(name + ", skew", &camera.skew, 1, kMaxPixels, " pixels");
        checkMagnitude(name + ", fov", &camera.fov, 1, kFullTurnDegrees, " degrees");
        // -1 is how an unknown size is written back; zero and other negatives are unusable.
        if ((width && *width <= 0 && *width != -1) || (height && *height <= 0 && *height != -1))
            refuse(name + ", w x h",
                   std::to_string(camera.w) + " x " + std::to_string(camera.h) + " is not an image size");

        textToMat33(listText(node, name, "K"), camera.K);
        textToVec4(listText(node, name, "D"), camera.D);
        textToMat33(listText(node, name, "R"), camera.R);
        textToVec3(listText(node, name, "t"), camera.t);
        checkMagnitude(name + ", K", camera.K.val, 9, kMaxPixels, "");
        checkMagnitude(name + ", D", camera.D.val, 4, kMaxDistortion, "");
        checkRotation(name + ", R", camera.R);
        checkFinite(name + ", t", camera.t.val, 3);
        camera.R = camera.R * Mt;
        newCameras.push_back(camera);
    }

    cameras = std::move(newCameras);
    count = static_cast<int32_t>(cameras.size());
    info = newInfo;
    rig_rotation = cv::Vec3d(0, 0, 0);
}

bool Rig::loadXml(std::string path, std::string* error)
{
    std::string why;
    try {
        std::string content;
        if (!isRegularFile(path))
            why = "not a file";
        else if (!readSmallFile(path, content))
            why = "cannot be read or is larger than " + std::to_string(kMaxFileBytes) + " bytes";
        else if (nestingDepth(content) > kMaxDepth)
            why = "nested deeper than " + std::to_string(kMaxDepth) + " elements";
        if (why.empty()) {
            std::istringstream stream(content);
            ptree root;
            boost::property_tree::read_xml(stream, root);
            Rig fresh;
            fresh.fromPtree(root.get_child("rig"));
            // A rig without lenses is never written (its file has no <cameras>)
            // and nothing can be stitched with it.
            if (fresh.cameras.empty()) {
                why = "cameras: no camera";
            } else {
                *this = fresh;
                return true;
            }
        }
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unreadable";
    }
    if (error)
        *error = path + ": " + why;
    return false;
}

bool Rig::saveXml(std::string path) const
{
    try {
        ptree rig;
        toPtree(rig);
        ptree root;
        root.add_child("rig", rig);
        std::ostringstream stream;
        stream.imbue(std::locale::classic());
        boost::property_tree::write_xml(stream, root,
                                        boost::property_tree::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
        if (!stream)
            return false;
        return writeFileAtomically(path, stream.str()) && isRegularFile(path);
    } catch (...) {
        return false;
    }
}

}  // namespace tarsin
