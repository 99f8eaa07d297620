// Per-draw state preparation: device states from the drawing state and the
// thing drawn, and the texture-stage set-up from the stage table.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"

struct GRAPHTEX;
namespace media::gfx {
struct STAGEBLOCK;
struct USERSTAGEBLOCK;
}  // namespace media::gfx

// DRAWFLAG bits of PrepareDrawStates.
enum : int {
    drawflag_transparent = 0x1,
    drawflag_smooth = 0x2,
    drawflag_gouraud = 0x8,
    drawflag_user = 0x10,
    drawflag_diffuse = 0x20,
    drawflag_blend_stages = 0x40,
    drawflag_fog = 0x80,
    drawflag_keep_blend = 0x100,
    drawflag_lighting = 0x200,
    drawflag_specular = 0x400,
    drawflag_depth3d = 0x800,
    drawflag_sampler_settings = 0x1000,
    drawflag_keep_shaders = 0x2000,
};

// Puts the device in the states a draw of the texture (none: untextured)
// in the format (its alpha and transparent-colour flags; null: none) needs; 0.
int PrepareDrawStates(const GRAPHTEX* format, platform::device::resource texture, int flags);
// The blend states and stages of the pending blend state, or of block (a
// caller's set-up) when given or installed; with caller_stages the stages'
// ops and arguments are not sent. 0, or -1 without a device or with nothing
// pending and force 0.
int ApplyTextureBlendState(int force, const media::gfx::USERSTAGEBLOCK* block, int caller_stages);
// Each stores, marks the set-up for sending and draws the pending vertices
// first when something changes: 0, or -1 without a device.
int SetPendingBlendState(int mode, int alpha_blend, int alpha_test);
int SetPendingTexture(platform::device::resource texture);
// range or border -1: left as it is.
int SetPendingBlendTexture(int range, platform::device::resource texture, int border);
// Installs block (applied at once) for every later set-up; null removes it. 0.
int SetUserBlendStages(const media::gfx::USERSTAGEBLOCK* block, int caller_stages);
// Draws the pending vertices, applies the set-up and marks the texture and
// blend states for sending again; 0.
int ForceTextureBlendState(int force, const media::gfx::USERSTAGEBLOCK* block, int caller_stages);

namespace media::gfx {

// Blend factors and op per blend mode (-1: the device's factor stays).
struct BLENDMODEROW {
    std::int32_t dest_blend, src_blend, variant, blend_op;
};
extern const BLENDMODEROW blend_mode_rows[13];
// Block 3 x s + d of the stage table, 0 to 59.
const STAGEBLOCK& stage_block(int index);
// The texture and blend states are sent again at the next set-up.
void mark_texture_blend_dirty();

}  // namespace media::gfx
