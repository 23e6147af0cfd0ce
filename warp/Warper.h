#pragma once
// Warper: resamples an image from one projection (the source: a lens, a
// panorama, a rectified view) into another (the destination) through remap
// tables built once from the two projectors and applied to every frame.
//
// Tables cover the destination region (the destination projector's roi):
// element (i, k) belongs to destination pixel (x0 + k, y0 + i). The maps hold
// CV_32F source positions relative to the source region's origin, in the
// pixel-centre convention of cv::remap; -1 in both marks a pixel without a
// source. The mask is CV_8U, 1 where the maps hold a position.
//
// Options (exact, case-sensitive text):
//   "build_map_gpu"  "off" selects the Warper's own one-pass builder; any other
//                    value the projectors' two-pass builder.
//   "check_src_roi"  "off" lets the one-pass builder keep positions outside the
//                    source region; anything else rejects them.
//   "sub_pixel"      sampling factor (leading integer, at least 1); stored only.
//   "remap_gpu"      "on" makes warp() leave its output alone (the frame is
//                    remapped on the GPU elsewhere).

#include "camera/Datum.h"
#include "camera/Options.h"
#include "camera/Projector.h"
#include "camera/SerializableWithProto.h"

#include "tarsin.pb.h"

#include <memory>
#include <string>

namespace tarsin {

class Warper : public SerializableWithProto<WarperProto> {
public:
    Warper() = default;
    Warper(const Warper&) = default;
    Warper& operator=(const Warper&) = default;
    ~Warper() = default;

    // Copies both parameters and makes their projectors. True only when both
    // projectors exist and could use their parameters. Tables are untouched.
    bool init(const ObservationParameter& src, const ObservationParameter& dst);
    // Parses both parameters first: bytes that are no record give false and
    // leave the Warper unchanged; otherwise the result of init.
    bool initFromStrings(std::string src, std::string dst);
    // False (Warper unchanged) unless both projectors exist and are ready.
    bool initFromProjectors(std::shared_ptr<Projector> src, std::shared_ptr<Projector> dst);

    // Applies the options and builds the tables. False, with the tables
    // released, when a projector is missing or not ready.
    bool setOptions(Options options);
    // Bytes that are no OptionsProto count as empty Options.
    bool setOptionsFromString(std::string bytes);

    // The projectors' builder: direction map of dst, then remap tables of src.
    // The source-region test always applies.
    bool buildMapsByProjector(std::shared_ptr<Projector> src, std::shared_ptr<Projector> dst);
    // One pass over the destination region, rows in parallel; honours
    // "check_src_roi". Both builders give the same tables with the test on.
    bool buildMapsParallel(std::shared_ptr<Projector> src, std::shared_ptr<Projector> dst, cv::Mat& mapX, cv::Mat& mapY,
                           cv::Mat& mask);
    // factor x factor samples per destination pixel: sample (m across, n down)
    // at offset (m / factor, n / factor) goes into channel n * factor + m of
    // CV_32FC(factor^2) maps and a CV_8UC(factor^2) mask; the source-region test
    // always applies. A factor of 1 or less builds the Warper's own tables
    // through the projectors instead. False for a factor whose square exceeds
    // OpenCV's channel limit.
    bool buildMapsSupersampled(std::shared_ptr<Projector> src, std::shared_ptr<Projector> dst, int factor,
                               cv::Mat& mapX, cv::Mat& mapY, cv::Mat& mask);
    // buildMapsSupersampled under the name the stitching stages use.
    bool buildMapsSubPixel(std::shared_ptr<Projector> src, std::shared_ptr<Projector> dst, int factor, cv::Mat& mapX,
                           cv::Mat& mapY, cv::Mat& mask)
    {
        return buildMapsSupersampled(src, dst, factor, mapX, mapY, mask);
    }

    // Sharing copies of the two maps (the mask is not handed out).
    void getMaps(Datum& mapX, Datum& mapY) const;
    // Shares the given tables. Without a mask one is derived: 255 where both
    // maps are non-zero.
    void setMaps(const Datum& mapX, const Datum& mapY, const Datum& mask);
    void copyMaps(const Datum& mapX, const Datum& mapY, const Datum& mask);
    void copyMaps(const cv::Mat& mapX, const cv::Mat& mapY, const cv::Mat& mask);
    // False for empty maps or maps of different type or size; derives an empty
    // mask (255 where neither map holds -1).
    bool validateMaps();
    // mask := mask AND the source-space mask warped into the destination.
    void restrictMask(const Datum& sourceMask);
    void zeroMapsOutsideMask();

    // cv::remap through the tables, constant border 0: pixels without a source
    // read 0. The output has the maps' size and the source's type.
    void remap(const cv::Mat& src, cv::Mat& dst, int interpolation) const;
    // remap of a non-empty, usable Datum unless "remap_gpu" is "on".
    void warp(const Datum& src, Datum& dst, int interpolation);
    // Serialized DatumProto in, upper-case hex of the warped DatumProto out
    // (cubic interpolation); empty text when nothing was warped.
    std::string warpSerialized(std::string bytes);

    // Point mappings between full source and destination images, and their
    // forms relative to the two regions. The outputs are written only on success.
    bool mapSrcToDst(float x, float y, float* u, float* v) const;
    bool mapDstToSrc(float x, float y, float* u, float* v) const;
    bool mapSrcToDstInRoi(float x, float y, float* u, float* v) const;
    bool mapDstToSrcInRoi(float x, float y, float* u, float* v) const;
    // mapSrcToDstInRoi with reference outputs, as the render stages call it.
    bool mapPoint(float x, float y, float& u, float& v) const { return mapSrcToDstInRoi(x, y, &u, &v); }

    // Loads parameters and tables (not rebuilt) and makes the projectors;
    // the result is that of init.
    bool fromProto(const WarperProto& proto) override;
    // Parameters and tables; options have no record field.
    void toProto(WarperProto* proto) const override;

    const ObservationParameter& srcParam() const { return src_param_; }
    const ObservationParameter& dstParam() const { return dst_param_; }
    const Options& options() const { return options_; }
    int subPixel() const { return sub_pixel_; }
    const Datum& xmap() const { return xmap_; }
    const Datum& ymap() const { return ymap_; }
    const Datum& mask() const { return mask_; }

    // Read directly by the mesh builders and colour calibration to map points
    // the other way; shared between copies of a Warper.
    std::shared_ptr<Projector> src_projector_;
    std::shared_ptr<Projector> dst_projector_;
    bool check_src_roi_ = true;

private:
    ObservationParameter src_param_;
    ObservationParameter dst_param_;
    Options options_;
    int sub_pixel_ = 1;
    Datum xmap_;
    Datum ymap_;
    Datum mask_;
};

}  // namespace tarsin
