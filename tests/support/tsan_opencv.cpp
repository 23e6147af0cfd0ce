// OpenCV's parallel loops made visible to ThreadSanitizer, for the
// -DORVICA_TSAN=ON build (cmake/OrvicaThreadSanitizer.cmake), which links this
// library into every program ahead of OpenCV.
//
// cv::parallel_for_ hands the stripes of a loop to TBB's worker threads and
// waits for them inside Debian's uninstrumented libopencv_core and libtbb:
// without this library every loop body that reads what its caller wrote, and
// every caller that reads what the body wrote, is reported as a race.
//
// The exported cv::parallel_for_ is interposed; it calls the real one found
// with dlsym, with the body wrapped: each stripe is ordered after the caller's
// writes before the loop, and the caller after every stripe once the loop has
// returned. The stripes are not ordered among themselves (they release a
// clock that only the caller acquires), so a race between two stripes of one
// loop is still reported.

#include <opencv2/core/utility.hpp>

#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

namespace {

class ObservedBody : public cv::ParallelLoopBody {
public:
    explicit ObservedBody(const cv::ParallelLoopBody& inner) : m_inner(inner) {}

    void operator()(const cv::Range& range) const override
    {
        __tsan_acquire(const_cast<char*>(&m_start));
        m_inner(range);
        __tsan_release(const_cast<char*>(&m_end));
    }

    // The clock released by the caller and acquired by every stripe, and the
    // one released by every stripe and acquired by the caller.
    char m_start = 0;
    char m_end = 0;

private:
    const cv::ParallelLoopBody& m_inner;
};

}  // namespace

void cv::parallel_for_(const cv::Range& range, const cv::ParallelLoopBody& body, double nstripes)
{
    using Real = void (*)(const cv::Range&, const cv::ParallelLoopBody&, double);
    static const auto real = [] {
        void* function = dlsym(RTLD_NEXT, "_ZN2cv13parallel_for_ERKNS_5RangeERKNS_16ParallelLoopBodyEd");
        if (!function) {
            std::fprintf(stderr, "tsan_opencv: cv::parallel_for_ is not in libopencv_core\n");
            std::abort();
        }
        return reinterpret_cast<Real>(function);
    }();
    ObservedBody observed(body);
    __tsan_release(&observed.m_start);
    struct LoopEnd {
        ObservedBody& observed;
        ~LoopEnd() { __tsan_acquire(&observed.m_end); }  // also when a stripe threw
    } end{observed};
    real(range, observed, nstripes);
}
