#include "camera/Datum.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace tarsin {

namespace {

// Datums are created and destroyed on whichever thread owns them, so every
// access to the registry takes the one lock.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<const Datum*>& registry()
{
    static std::set<const Datum*> live;
    return live;
}

void enter(const Datum* datum)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().insert(datum);
}

void leave(const Datum* datum) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(registryMutex());
        registry().erase(datum);
    } catch (...) {
        // A destructor must not throw; a failed erase leaves a stale address.
    }
}

// Element depths with a record form. INT_32 is only ever read, as 16-bit
// signed elements: the historical meaning of that tag.
struct RecordDepth {
    DatumProto::Depth tag;
    int matDepth;
    size_t elementSize;
    bool written;
};

constexpr RecordDepth kRecordDepths[] = {
    {DatumProto::UCHAR_8, CV_8U, 1, true},
    {DatumProto::INT_32, CV_16S, 2, false},
    {DatumProto::FLOAT_32, CV_32F, 4, true},
    {DatumProto::DOUBLE_64, CV_64F, 8, true},
};

const RecordDepth* writtenDepth(int matDepth)
{
    for (const RecordDepth& d : kRecordDepths)
        if (d.written && d.matDepth == matDepth)
            return &d;
    return nullptr;
}

const RecordDepth* readDepth(int tag)
{
    for (const RecordDepth& d : kRecordDepths)
        if (d.tag == tag)
            return &d;
    return nullptr;
}

void matToDatumProto(const cv::Mat& m, DatumProto* proto)
{
    proto->set_width(m.cols);
    proto->set_height(m.rows);
    proto->set_channels(m.channels());
    proto->clear_data_bytes();
    if (m.cols < 1 || m.rows < 1)
        return;
    // Other depths have no record form: the shape is written, the rows not.
    const RecordDepth* depth = writtenDepth(m.depth());
    if (!depth)
        return;
    proto->set_depth(depth->tag);
    const size_t rowBytes = static_cast<size_t>(m.cols) * m.channels() * depth->elementSize;
    for (int r = 0; r < m.rows; ++r)
        proto->add_data_bytes(m.ptr<char>(r), rowBytes);
}

void matFromDatumProto(const DatumProto& proto, cv::Mat& m)
{
    if (proto.width() < 1 || proto.height() < 1) {
        m.release();
        return;
    }
    // A channel count OpenCV cannot hold is not an image: decode nothing.
    if (proto.channels() < 1 || proto.channels() > CV_CN_MAX) {
        m.release();
        return;
    }
    const RecordDepth* depth = readDepth(proto.depth());
    if (!depth)
        return;
    const int type = CV_MAKETYPE(depth->matDepth, proto.channels());
    if (m.rows != proto.height() || m.cols != proto.width() || m.type() != type || m.dims != 2)
        m.create(proto.height(), proto.width(), type);

    const size_t rowBytes = static_cast<size_t>(proto.width()) * proto.channels() * depth->elementSize;
    const int rows = std::min(proto.height(), proto.data_bytes_size());
    for (int r = 0; r < rows; ++r) {
        const std::string& value = proto.data_bytes(r);
        std::memcpy(m.ptr(r), value.data(), std::min(rowBytes, value.size()));
    }
}

// The other operand brought to the size and type of `like`.
cv::Mat broughtTo(const cv::Mat& other, const cv::Mat& like)
{
    cv::Mat converted = other;
    if (other.type() != like.type())
        other.convertTo(converted, like.type(), 1.0, 0.0);
    if (converted.size() != like.size()) {
        cv::Mat resized;
        cv::resize(converted, resized, like.size(), 0, 0, cv::INTER_LINEAR);
        return resized;
    }
    return converted;
}

}  // namespace

void fitMatrix(cv::Mat& m, int rows, int cols, int type)
{
    if (m.dims == 2 && m.rows == rows && m.cols == cols && m.type() == type && m.data)
        return;
    m.create(rows, cols, type);
}

Datum::Datum() = default;

Datum::Datum(const cv::Mat& matrix) : fresh_(false), valid_(true), matrix_(matrix)
{
    refreshSize();
    enter(this);
}

Datum::Datum(const DatumProto& proto)
{
    fromProto(proto);
    enter(this);
}

Datum::Datum(const Datum& other)
    : SerializableWithProto<DatumProto>(other),
      width_(other.width_),
      height_(other.height_),
      fresh_(other.fresh_),
      valid_(other.valid_),
      matrix_(other.matrix_)
{}

Datum::~Datum()
{
    leave(this);
}

Datum& Datum::operator=(const Datum& other)
{
    fresh_ = other.fresh_;
    valid_ = other.valid_;
    matrix_ = other.matrix_;
    refreshSize();
    return *this;
}

Datum& Datum::operator=(const cv::Mat& matrix)
{
    setMat(matrix);
    return *this;
}

void Datum::setMat(const cv::Mat& matrix)
{
    matrix_ = matrix;
    fresh_ = false;
    valid_ = true;
    refreshSize();
}

Datum Datum::clone() const
{
    Datum result;
    if (!valid_)
        return result;
    result.matrix_ = matrix_.clone();
    result.fresh_ = false;
    result.valid_ = true;
    result.refreshSize();
    return result;
}

void Datum::copyFromMat(const cv::Mat& source, const cv::Rect& rect)
{
    if (rect.width < 1 || rect.height < 1) {
        source.copyTo(matrix_);
    } else {
        cv::Mat target = matrix_(rect);
        CV_Assert(target.size() == source.size() && target.type() == source.type());
        source.copyTo(target);
    }
    fresh_ = false;
    valid_ = true;
    refreshSize();
}

void Datum::copyFrom(const Datum& source, const cv::Rect& rect)
{
    copyFromMat(source.matrix_, rect);
}

void Datum::copyTo(cv::Mat& destination) const
{
    matrix_.copyTo(destination);
}

void Datum::copyTo(cv::Mat& destination, const cv::Mat& mask) const
{
    matrix_.copyTo(destination, mask);
}

cv::Size Datum::size()
{
    refreshSize();
    return {width_, height_};
}

void Datum::release()
{
    matrix_.release();
    width_ = 0;
    height_ = 0;
}

void Datum::create(cv::Size size, int type)
{
    create(size.height, size.width, type);
}

void Datum::create(int rows, int cols, int type)
{
    if (valid_)
        fitMatrix(matrix_, rows, cols, type);
}

template <typename Operation>
void Datum::combine(const Datum& other, Datum& output, Operation operation) const
{
    if (matrix_.empty() || other.matrix_.empty()) {
        output.release();
        return;
    }
    if (!usable())
        return;
    operation(matrix_, broughtTo(other.matrix_, matrix_), output.matrix_);
    output.refreshSize();
}

void Datum::add(const Datum& other, Datum& output) const
{
    combine(other, output, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& out) { cv::add(a, b, out); });
}

void Datum::divide(const Datum& other, Datum& output) const
{
    combine(other, output, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& out) { cv::divide(a, b, out, 1.0); });
}

void Datum::addInRect(Datum& target, const cv::Rect& rect) const
{
    if (!target.usable())
        return;
    cv::Mat region = target.matrix_(rect);
    cv::add(matrix_, region, region);
}

void Datum::sumDatums(const std::vector<Datum>& datums, Datum& output)
{
    if (datums.empty()) {
        output.release();
        return;
    }
    const Datum& first = datums.front();
    if (!first.usable())
        return;
    // The sum starts from zero: an output buffer left from an earlier call
    // must not leak into this one.
    output.matrix_.create(first.matrix_.size(), first.matrix_.type());
    output.matrix_.setTo(cv::Scalar::all(0));
    for (const Datum& d : datums)
        cv::add(output.matrix_, d.matrix_, output.matrix_);
    output.refreshSize();
}

void Datum::convertTo(Datum& output, int type) const
{
    if (!valid_)
        return;
    matrix_.convertTo(output.matrix_, type, 1.0, 0.0);
}

void Datum::setToMasked(const cv::Scalar& value, const Datum& mask)
{
    matrix_.setTo(value, mask.matrix_);
}

void Datum::setTo(const cv::Scalar& value, const cv::Mat& mask)
{
    Datum copy;
    copy.copyFromMat(mask);
    if (valid_)
        setToMasked(value, copy);
}

bool Datum::fromProto(const DatumProto& proto)
{
    cv::Mat decoded;
    matFromDatumProto(proto, decoded);
    matrix_ = decoded;
    fresh_ = false;
    valid_ = true;
    refreshSize();
    return true;
}

void Datum::toProto(DatumProto* proto) const
{
    if (matrix_.empty()) {
        proto->Clear();
        return;
    }
    matToDatumProto(matrix_, proto);
}

int Datum::liveCount()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    return static_cast<int>(registry().size());
}

void Datum::refreshSize()
{
    if (matrix_.empty()) {
        width_ = 0;
        height_ = 0;
        return;
    }
    width_ = matrix_.cols;
    height_ = matrix_.rows;
}

}  // namespace tarsin
