// The matrix and range a movie's frame is converted with.
#include "platform/filter/picture_colour.hpp"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace platform::filter {

// A tagged matrix the scaler has a table for is used as tagged. BT.470BG and SMPTE 170M share the
// BT.601 table, and both BT.2020 variants share one table.
picture_colour colour_of(int space, int range, AVPixelFormat format, int width, int height)
{
    picture_colour colour;
    switch (space) {
    case AVCOL_SPC_BT709: colour.matrix = SWS_CS_ITU709; break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: colour.matrix = SWS_CS_ITU601; break;
    case AVCOL_SPC_SMPTE240M: colour.matrix = SWS_CS_SMPTE240M; break;
    case AVCOL_SPC_FCC: colour.matrix = SWS_CS_FCC; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: colour.matrix = SWS_CS_BT2020; break;
    default:  // untagged, or a matrix the scaler has no table for
        // Either dimension is enough. 1920 x 1080 and 1280 x 536 are both taken for BT.709, and
        // 720 x 576 for BT.601.
        colour.matrix = width >= 1280 || height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        break;
    }
    // A JPEG format counts as full range even when untagged. YUVJ420P maps to YUV420P in
    // scaled_format, so the two differ and full_range is true.
    colour.full_range = range == AVCOL_RANGE_JPEG || scaled_format(format) != format;
    return colour;
}

colour_tags frame_colour_tags(const AVColorSpace& space, const AVColorRange& range)
{
    static_assert(sizeof(AVColorSpace) == sizeof(int) && sizeof(AVColorRange) == sizeof(int));
    colour_tags tags;
    // The bytes are copied into ints rather than read through the enum types, and the
    // static_assert keeps each copy the full width of its field.
    std::memcpy(&tags.space, &space, sizeof tags.space);
    std::memcpy(&tags.range, &range, sizeof tags.range);
    return tags;
}

AVPixelFormat scaled_format(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    default: return format;
    }
}

}  // namespace platform::filter
