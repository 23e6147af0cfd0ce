/*
 * Maps images from a source projector's region to a destination projector's region through world
 * coordinates. init, initFromStrings and initFromProjectors create or take the two projectors.
 * setOptions then reads the options and builds the per-pixel lookup tables xmap_, ymap_ and mask_,
 * either through the projectors or through sampleMaps, and warp and remap resample images with
 * cv::remap. The tables can also be set, copied, checked or masked directly, and fromProto and
 * toProto store parameters and tables together. Projectors must exist before any table build or
 * point mapping.
 */
#include "warp/Warper.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <type_traits>

namespace tarsin {

namespace {

bool usable(const std::shared_ptr<Projector>& projector)
{
    // Usable means created, ready, and with a four-entry region; sampleMaps and the region offsets
    // index roi() up to entry 3.
    return projector && projector->ready() && projector->roi().size() == 4;
}

// One-pass table builder: for each destination pixel, factor x factor samples
// at offsets (m / factor, n / factor), sample (m, n) going into channel
// n * factor + m of the three tables. Rows run in parallel; every element is
// written by one thread. Factor is an int or, for the single-sample tables,
// the constant 1, which lets the compiler drop the sample loops.
template <typename Factor>
void sampleMaps(const Projector& from, const Projector& to, Factor factorValue, bool checkRegion, cv::Mat& mapX,
                cv::Mat& mapY, cv::Mat& mask)
{
    const int factor = factorValue;
    // Table values are relative to the source region's corner (source.x0, source.y0).
    const RegionBounds source(from.roi());
    const std::vector<int> d = to.roi();
    // The region reads as (x0, y0, x1, y1), so the tables take the destination region's size.
    const int W = d[2] - d[0], H = d[3] - d[1];
    const int samples = factor * factor;
    fitMatrix(mapX, H, W, CV_32FC(samples));
    fitMatrix(mapY, H, W, CV_32FC(samples));
    fitMatrix(mask, H, W, CV_8UC(samples));
    const float step = 1.0f / static_cast<float>(factor);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < H; ++i) {
        float* xRow = mapX.ptr<float>(i);
        float* yRow = mapY.ptr<float>(i);
        uchar* mRow = mask.ptr<uchar>(i);
        for (int k = 0; k < W; ++k) {
            for (int n = 0; n < factor; ++n) {
                for (int m = 0; m < factor; ++m) {
                    // Example with factor 2: sample (m 1, n 0) of pixel k, at offset (0.5, 0),
                    // lands in channel 4 k + 1 of the row.
                    const int c = k * samples + n * factor + m;
                    float x, y, z, u, v;
                    const bool valid = to.pixelToWorld(static_cast<float>(d[0] + k) + m * step,
                                                       static_cast<float>(d[1] + i) + n * step, x, y, z) &&
                                       from.worldToPixel(x, y, z, u, v) && (!checkRegion || source.contains(u, v));
                    // Invalid samples get -1 in both tables and 0 in the mask; validateMaps
                    // rebuilds a missing mask from this -1.
                    xRow[c] = valid ? u - source.x0 : -1.0f;
                    yRow[c] = valid ? v - source.y0 : -1.0f;
                    mRow[c] = valid ? 1 : 0;
                }
            }
        }
    }
}

// A point of one projector's image through the world into the other's; the
// outputs are written only on success.
bool mapThrough(const Projector& from, const Projector& to, float x, float y, float* u, float* v)
{
    float X, Y, Z, pu, pv;
    if (!from.pixelToWorld(x, y, X, Y, Z) || !to.worldToPixel(X, Y, Z, pu, pv))
        return false;
    *u = pu;
    *v = pv;
    return true;
}

// mapThrough with positions relative to the two projectors' regions.
bool mapThroughRegions(const std::shared_ptr<Projector>& from, const std::shared_ptr<Projector>& to, float x, float y,
                       float* u, float* v)
{
    if (!usable(from) || !usable(to))
        return false;
    const std::vector<int> f = from->roi();
    const std::vector<int> t = to->roi();
    // Example: from's region starting at (100, 50) turns (10, 5) into (110, 55); the result is
    // then taken relative to to's region corner.
    if (!mapThrough(*from, *to, x + static_cast<float>(f[0]), y + static_cast<float>(f[1]), u, v))
        return false;
    *u -= static_cast<float>(t[0]);
    *v -= static_cast<float>(t[1]);
    return true;
}

}  // namespace

bool Warper::init(const ObservationParameter& src, const ObservationParameter& dst)
{
    // fromProto passes the members themselves; the address check skips copying a member onto
    // itself.
    if (&src != &src_param_)
        src_param_ = src;
    if (&dst != &dst_param_)
        dst_param_ = dst;
    src_projector_ = ProjectorCreator::create(src_param_);
    dst_projector_ = ProjectorCreator::create(dst_param_);
    // The new projectors are kept even when false is returned.
    return usable(src_projector_) && usable(dst_projector_);
}

bool Warper::initFromStrings(std::string src, std::string dst)
{
    ObservationParameter srcParam, dstParam;
    // A parse failure returns before init, so the current parameters and projectors stay.
    if (!srcParam.ParseFromString(src) || !dstParam.ParseFromString(dst))
        return false;
    return init(srcParam, dstParam);
}

bool Warper::initFromProjectors(std::shared_ptr<Projector> src, std::shared_ptr<Projector> dst)
{
    // On failure nothing is changed.
    if (!usable(src) || !usable(dst))
        return false;
    src_projector_ = src;
    dst_projector_ = dst;
    // Parameters are taken from the projectors, so toProto stores those of the given projectors.
    src_param_ = src->parameter();
    dst_param_ = dst->parameter();
    return true;
}

bool Warper::setOptions(Options options)
{
    options_ = options;
    const std::string& subPixel = options_.get("sub_pixel");
    if (!subPixel.empty()) {
        // The leading decimal integer, as atoi reads it, without its overflow.
        const long n = std::strtol(subPixel.c_str(), nullptr, 10);
        // Examples: "4x" gives 4; "0", "-3" or "abc" give 1; an empty value keeps the previous
        // sub_pixel_.
        sub_pixel_ = n >= 1 ? static_cast<int>(std::min<long>(n, INT_MAX)) : 1;
    }
    // Any value but "off" enables the source-region check in sampleMaps.
    check_src_roi_ = options_.get("check_src_roi") != "off";
    // Either way the tables are rebuilt, and the build's result is what setOptions returns.
    if (options_.get("build_map_gpu") == "off")
        return buildMapsParallel(src_projector_, dst_projector_, xmap_.mat(), ymap_.mat(), mask_.mat());
    return buildMapsByProjector(src_projector_, dst_projector_);
}

bool Warper::setOptionsFromString(std::string bytes)
{
    Options options;
    options.fromString(bytes);
    return setOptions(options);
}

bool Warper::buildMapsByProjector(std::shared_ptr<Projector> src, std::shared_ptr<Projector> dst)
{
    if (!usable(src) || !usable(dst)) {
        // No tables from a region that does not exist.
        xmap_.release();
        ymap_.release();
        mask_.release();
        return false;
    }
    Datum rays;
    // buildMaps runs only when computeRays succeeds.
    return dst->computeRays(mask_, rays) && src->buildMaps(rays, mask_, xmap_, ymap_);
}

bool Warper::buildMapsParallel(std::shared_ptr<Projector> src, std::shared_ptr<Projector> dst, cv::Mat& mapX,
                               cv::Mat& mapY, cv::Mat& mask)
{
    if (!usable(src) || !usable(dst)) {
        mapX.release();
        mapY.release();
        mask.release();
        return false;
    }
    // Single-sample tables, with the region check set by the check_src_roi option.
    sampleMaps(*src, *dst, std::integral_constant<int, 1>(), check_src_roi_, mapX, mapY, mask);
    return true;
}

bool Warper::buildMapsSupersampled(std::shared_ptr<Projector> src, std::shared_ptr<Projector> dst, int factor,
                                   cv::Mat& mapX, cv::Mat& mapY, cv::Mat& mask)
{
    // Factor 1 or less uses the projector build, which fills the members rather than mapX, mapY
    // and mask.
    if (factor <= 1)
        return buildMapsByProjector(src, dst);
    // cv::Mat holds at most CV_CN_MAX channels.
    if (!usable(src) || !usable(dst) || factor > 64 || factor * factor > CV_CN_MAX)
        return false;
    // Supersampled tables always check the source region.
    sampleMaps(*src, *dst, factor, true, mapX, mapY, mask);
    return true;
}

void Warper::getMaps(Datum& mapX, Datum& mapY) const
{
    mapX = xmap_;
    mapY = ymap_;
}

void Warper::setMaps(const Datum& mapX, const Datum& mapY, const Datum& mask)
{
    xmap_ = mapX;
    ymap_ = mapY;
    if (!mask.empty()) {
        mask_ = mask;
        return;
    }
    // Without a mask, a position counts as valid where both tables are nonzero; the comparison
    // yields 255 or 0 per element.
    cv::Mat derived = (xmap_.mat() != 0) & (ymap_.mat() != 0);
    mask_.copyFromMat(derived);
}

void Warper::copyMaps(const Datum& mapX, const Datum& mapY, const Datum& mask)
{
    copyMaps(mapX.mat(), mapY.mat(), mask.mat());
}

void Warper::copyMaps(const cv::Mat& mapX, const cv::Mat& mapY, const cv::Mat& mask)
{
    xmap_.copyFromMat(mapX);
    ymap_.copyFromMat(mapY);
    mask_.copyFromMat(mask);
}

bool Warper::validateMaps()
{
    if (xmap_.empty() || ymap_.empty() || xmap_.type() != ymap_.type())
        return false;
    const cv::Size xs = xmap_.size();
    const cv::Size ys = ymap_.size();
    if (xs != ys)
        return false;
    // A missing mask is derived from the -1 marker that sampleMaps writes: 255 where neither table
    // holds -1.
    if (mask_.empty())
        mask_.mat() = (xmap_.mat() != -1) & (ymap_.mat() != -1);
    return true;
}

void Warper::restrictMask(const Datum& sourceMask)
{
    Datum warped;
    // Nearest interpolation keeps the warped mask's values unblended before the AND.
    warp(sourceMask, warped, cv::INTER_NEAREST);
    cv::Mat restricted = mask_.mat() & warped.mat();
    mask_.copyFromMat(restricted);
}

void Warper::zeroMapsOutsideMask()
{
    const cv::Mat outside = mask_.mat() == 0;
    // Entries outside the mask point to (0, 0), so remap reads the source's top-left pixel there.
    xmap_.setTo(cv::Scalar(0, 0, 0, 0), outside);
    ymap_.setTo(cv::Scalar(0, 0, 0, 0), outside);
}

void Warper::remap(const cv::Mat& src, cv::Mat& dst, int interpolation) const
{
    // Positions outside src, such as the -1 of invalid samples, read the constant border value 0.
    cv::remap(src, dst, xmap_.mat(), ymap_.mat(), interpolation, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

void Warper::warp(const Datum& src, Datum& dst, int interpolation)
{
    if (src.empty() || !src.usable())
        return;
    // With remap_gpu on, dst is left unwritten.
    if (options_.get("remap_gpu") == "on")
        return;
    remap(src.mat(), dst.mat(), interpolation);
}

std::string Warper::warpSerialized(std::string bytes)
{
    Datum src;
    src.fromString(bytes);
    Datum dst;
    warp(src, dst, cv::INTER_CUBIC);
    // When warp wrote nothing, dst stays empty and an empty string is returned.
    if (dst.empty())
        return std::string();
    return dst.toHexString();
}

bool Warper::mapSrcToDst(float x, float y, float* u, float* v) const
{
    // Only null projectors are rejected here; unlike the region variants, readiness and the region
    // are not checked.
    return src_projector_ && dst_projector_ && mapThrough(*src_projector_, *dst_projector_, x, y, u, v);
}

bool Warper::mapDstToSrc(float x, float y, float* u, float* v) const
{
    return src_projector_ && dst_projector_ && mapThrough(*dst_projector_, *src_projector_, x, y, u, v);
}

bool Warper::mapSrcToDstInRoi(float x, float y, float* u, float* v) const
{
    // Input and output positions are relative to their projectors' regions.
    return mapThroughRegions(src_projector_, dst_projector_, x, y, u, v);
}

bool Warper::mapDstToSrcInRoi(float x, float y, float* u, float* v) const
{
    return mapThroughRegions(dst_projector_, src_projector_, x, y, u, v);
}

bool Warper::fromProto(const WarperProto& proto)
{
    src_param_ = proto.src_param();
    dst_param_ = proto.dst_param();
    xmap_.fromProto(proto.xmap());
    ymap_.fromProto(proto.ymap());
    mask_.fromProto(proto.mask());
    // init recreates the projectors but leaves the restored tables as they are.
    return init(src_param_, dst_param_);
}

void Warper::toProto(WarperProto* proto) const
{
    *proto->mutable_src_param() = src_param_;
    *proto->mutable_dst_param() = dst_param_;
    xmap_.toProto(proto->mutable_xmap());
    ymap_.toProto(proto->mutable_ymap());
    mask_.toProto(proto->mutable_mask());
}

}  // namespace tarsin
