// The triangle fill's solid spans: one-row boxes.
#include "media/softrender/triangle_spans.hpp"

namespace media::soft {

void solid_box_span(const triangle_job& job, unsigned char* out, int count, std::uint32_t, std::uint32_t)
{
    job.box(box_job{out, 0, count, 1, job.bits, job.solid});
}

}  // namespace media::soft
