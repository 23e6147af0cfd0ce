#pragma once
// A render request or one decoded frame of it, and the render settings it
// carries. Jobs always travel as QSharedPointer<RenderJob>: one object is seen
// by the reader, the render worker and the writer one after the other and dies
// with its last holder. RenderConfig is a plain value the windows keep per
// source and copy into every job.

#include "app/State.h"
#include "media/AVData.h"
#include "camera/OrvicaMetadata.h"

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QSharedPointer>

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>

// Angles are degrees unless a field says otherwise; a flag is a bool. The
// coded fields are stored as int32 (the record's layout); their values are
// the enums below.
struct RenderConfig {
    // render_mode: the chain the worker runs.
    enum RenderMode {
        RENDER_RAW = 0,  // the frame as decoded
        RENDER_360 = 1,  // 360 stitch
        RENDER_180 = 2,  // 180 stereo
    };
    // stabilization: the rotation applied to each frame.
    enum Stabilization {
        STAB_NONE = 0,
        STAB_ANTI_SHAKE = 1,    // smoothed rotation
        STAB_FULL = 2,          // locked rotation
        STAB_GRAVITY_ONLY = 3,  // the horizon levelled, nothing else
    };
    // output_kind: what the writer makes of the frames.
    enum OutputKind {
        OUTPUT_VIDEO = 0,  // ".mp4"
        OUTPUT_IMAGE = 1,  // ".jpg", ".png", ".tiff" or ".bmp"
        OUTPUT_EXR = 2,    // EXR colour and depth
    };
    // 180 output layout.
    enum Stereo180Mode {
        LEFT_EYE = 0,
        RIGHT_EYE = 1,
        SIDE_BY_SIDE = 2,
        TOP_BOTTOM = 3,         // the two eyes stacked, double height
        SIDE_BY_SIDE_HALF = 4,  // both eyes side by side in an image of half width
    };

    bool thumbnail_done = false;           // the list thumbnail has arrived; previews read back none
    bool refocus_pick = false;             // 180 view: clicks pick the refocus point
    bool refocus_apply = false;            // the 180 refocus passes run only while set
    bool depth_on = false;                 // depth is computed for 180 stereo frames
    bool show_depth = false;               // 180 outputs show depth instead of colour
    bool vr_view = false;                  // 360: the main view is a perspective window into the sphere
    bool color_calib = false;              // lens colour calibration across the seam
    bool stereo_warp = true;               // 180: extra mesh-warp pass for equirectangular output
    int32_t render_mode = RENDER_RAW;      // a RenderMode
    int32_t stabilization = STAB_NONE;     // a Stabilization
    int32_t projection = 3;                // 0 fisheye, 1 cylindrical, 2 perspective, 3 equirectangular
    int32_t stereo_output = SIDE_BY_SIDE;  // a Stereo180Mode
    int32_t stereo_list_index = 0;         // entry last chosen in the window's 180 stereo list
    int32_t aspect_type = 0;               // 0 1:1, 1 4:3, 2 3:2, 3 16:9, 4 21:9
    float aspect_ratio = 1.0f;             // width / height of aspect_type
    int32_t display_eye = 2;               // 180 main view: 0 left, 1 right, 2 both
    // The view angles keep the unit their window writes: 360 whole degrees,
    // 180 radians. Readers take them through viewAnglesRadians().
    float roll = 0.0f;                      // 360 view rotation, whole degrees
    float pitch = 0.0f;                     // 360: degrees; 180: horizontal view angle, radians
    float yaw = 0.0f;                       // 360: degrees; 180: vertical view angle, radians
    float fov_offset_180 = 0.0f;            // change of the 180 field of view against its base
    float refocus_target = -1.0f;           // disparity to focus on; -1 none
    float previous_refocus_target = -1.0f;  // the target before the last pick, put back on restore
    float blur_weight = 2.5f;               // refocus blur strength
    float vr_pitch = 0.0f;
    float vr_yaw = 0.0f;
    float vr_fov = 0.75f;  // VR field-of-view factor in [0.55, 1.0]
    int32_t source_width = 3840;
    int32_t source_height = 1920;
    int32_t output_width = 3840;  // the full output frame, pixels
    int32_t output_height = 1920;
    int32_t camera_width = 3840;  // image width of the rig's first camera
    int32_t start_frame = 0;      // requested range, source frames
    int32_t end_frame = 0;
    bool decode_yuv = false;             // the reader hands out Y, U, V planes instead of BGR
    bool readback_i420 = false;          // video export frames are read back as I420
    int32_t output_kind = OUTPUT_IMAGE;  // an OutputKind

    // roll, pitch and yaw in radians, converted here from the unit the render
    // mode stores them in. In 180 mode pitch is the horizontal and yaw the
    // vertical view angle, and roll is 0.
    struct ViewAngles {
        float roll = 0, pitch = 0, yaw = 0;
    };
    ViewAngles viewAnglesRadians() const;

    // The settings of a source once the editor has opened it, before anyone
    // changes one: the chain of its camera mode (1 360, 2 180 stereo, else
    // none), stabilisation locked for 360, anti-shake for 180, levelling
    // only for a photo, frames decoded as planes that the GPU converts.
    // Everything else is the default above.
    static RenderConfig forOpenedSource(int cameraMode, bool photo);
};

// One request (preview, continuous preview, export) or one frame or audio
// packet of it. A job without a frame that a reader hands on marks the end
// of a stream (isEndMarker).
//
// Once the render thread has handed an export frame over, the job is seen by
// the writer's thread and the GUI thread at once: from then on nobody changes
// it, and each keeps what it makes of its picture in a copy of its own.
struct RenderJob {
    RenderConfig config;
    // The source's recording metadata. Its sample series share their storage
    // between copies, so every frame job of a request points at the same gyro
    // samples; only the small rig is copied.
    tarsin::OrvicaMetadata metadata;
    tarsin::ffmpeg::pAVData frame;
    int32_t work_mode = State::PREVIEW;
    int32_t start_index = 0;     // first frame, relative to the segment being read
    int32_t end_index = 0;       // end of the range, relative to the segment, clipped to it
    int32_t current_index = 0;   // frame index inside the segment
    int32_t segment_offset = 0;  // source frame of the segment's first frame
    int32_t range_start = 0;     // the request's range in source frames
    int32_t range_end = 0;
    bool copy_second_channel = false;  // live audio: copy the second channel over the first
    bool view_only = false;            // draw from the textures already uploaded
    bool high_frame_rate = false;      // 100 or 120 frames per second
    bool output_view = false;          // publish the output target after rendering
    bool keep_in_queue = false;        // never dropped as a stale preview
    // When the request was made (counting up from 1; 0 for a job made by
    // hand): the frame jobs of a request carry the request's.
    uint64_t request_order = 0;
    cv::Mat result;     // I420 (1.5 x height rows, one channel) or BGR
    cv::Mat disparity;  // 180 stereo: float disparity of this frame
    cv::Mat aux_image;
    // Live streaming: the NV12 read-back in GPU memory for the hardware
    // encoder (rows of device_pitch bytes, luma then chroma). The job owns it:
    // it is freed with the job's last reference, or as soon as the writer has
    // handed it to the encoder, whichever comes first.
    std::shared_ptr<void> device_frame;
    int64_t device_pitch = -1;
    int32_t result_format = -1;  // live export: pixel format of the read-back (`result` or the device frame)

    // Source frame of this job: segment_offset + current_index.
    int absoluteIndex() const { return segment_offset + current_index; }
    // The end of a stream: the job the reader hands on after the last frame
    // of a range (or after a cancel) carries no frame. The end is decided by
    // this alone, never by whether a picture is empty.
    bool isEndMarker() const { return !frame; }
};

using pRenderJob = QSharedPointer<RenderJob>;

// A request job built by a window: the range from the config's start and end frame.
pRenderJob makeRenderJob(const RenderConfig& config, const tarsin::OrvicaMetadata& metadata, int currentIndex,
                         WorkMode workMode, bool viewOnly, bool outputView, bool highFrameRate, bool keepInQueue);
// The same with an explicit range; current_index is its start.
pRenderJob makeRenderJobWithRange(const RenderConfig& config, const tarsin::OrvicaMetadata& metadata, int startIndex,
                                  int endIndex, WorkMode workMode, bool viewOnly, bool outputView, bool highFrameRate,
                                  bool keepInQueue);
// The request order the next request job will carry: every job made before
// carries a lower one.
uint64_t nextRequestOrder();
// The job of one decoded frame or audio packet of a request. view_only is never
// copied: a frame job always uploads its frame.
pRenderJob makeFrameJob(const pRenderJob& request, const tarsin::ffmpeg::pAVData& frame);

// Removes and returns the last job of a mutex-guarded list; null when empty.
pRenderJob takeLatestJob(QList<pRenderJob>& jobs, QMutex& mutex);
// A window's next job to dispatch, taken from its pending jobs: the newest,
// but never past a STITCHING job (the start of an export or a stream), which
// is taken and leaves what was appended behind it pending. Null when none.
pRenderJob takeNextPendingJob(QList<pRenderJob>& pending, QMutex& mutex);

Q_DECLARE_METATYPE(RenderConfig)
Q_DECLARE_METATYPE(pRenderJob)
