// The state cache on whole frames: the transcript of frames drawn on the
// recording device sends no render, texture-stage, sampler, texture or
// vertex-format state with the value the device already holds, apart from
// the stage filters a change in the number of stages in use sends again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device_fixture.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/present.hpp"
#include "milestone/scene.hpp"
#include "support/beside_program.hpp"
#include "support/redundant_states.hpp"

namespace {

using graphics_test::device_fixture;
namespace dev = platform::device;

class RedundantStates : public device_fixture {
protected:
    void TearDown() override
    {
        for (int g : graphs_) DeleteGraphHandle(g);
        device_fixture::TearDown();
    }

    // Frames drawn by draw, their transcript read against the device's state
    // before the first.
    redundant_states::counts frames(int count, const std::function<void()>& draw)
    {
        FlushVertexBatch();
        const dev::device_state start = dev::current_state();
        take();
        for (int i = 0; i < count; ++i) {
            draw();
            FlushVertexBatch();
            EndD3DScene();
        }
        return redundant_states::count(start, take());
    }

    static std::string listed(const redundant_states::counts& c)
    {
        std::string out;
        for (const std::string& l : c.lines) out += "\n  " + l;
        return out;
    }

    std::vector<int> graphs_;
};

TEST_F(RedundantStates, TheMilestoneSceneSendsNoHeldState)
{
    milestone::pictures p;
    ASSERT_EQ(milestone::load(support::beside_program(MILESTONE_PICTURES), p), 0);
    graphs_ = {p.sprite, p.tiles, p.photo};
    const redundant_states::counts c = frames(3, [&] { milestone::draw(p); });
    EXPECT_GT(c.draws, 0);
    EXPECT_GT(c.states, 0);
    EXPECT_EQ(c.redundant, 0) << listed(c);
}

// Blend modes and parameters, textured and untextured draws, the smoothing
// filter and keyed pictures taking turns, as a screen of widgets mixes them.
TEST_F(RedundantStates, MixedModesAndTexturesSendNoHeldState)
{
    milestone::pictures p;
    ASSERT_EQ(milestone::load(support::beside_program(MILESTONE_PICTURES), p), 0);
    graphs_ = {p.sprite, p.tiles, p.photo};
    const redundant_states::counts c = frames(3, [&] {
        ClearDrawTarget();
        for (int i = 0; i < 4; ++i) {
            SetBlendModeParam(i % 2 == 0 ? 1 : 2, 64 + 40 * i);
            DrawFilledBox(10 * i, 10, 10 * i + 50, 60, PackScreenColor(200, 40 * i, 40));
            DrawGraphAt(100 + 30 * i, 100, i % 2 == 0 ? p.tiles : p.photo, 1);
            SetDrawTextureFilter(i % 3 == 0 ? 1 : 0);
            DrawGraphStretched(200, 200, 264 + 16 * i, 264, p.sprite, 1);
            SetBlendModeParam(0, 255);
            DrawLineSegment(0, 300 + i, 400, 300 + i, PackScreenColor(60, 220, 120), 1);
            DrawGraphAt(300, 300, p.photo, 0);
        }
        SetDrawTextureFilter(0);
    });
    EXPECT_GT(c.draws, 8);
    EXPECT_EQ(c.redundant, 0) << listed(c);
}

// The reading itself: held values from the starting state and from earlier
// lines, textures known from their first binding, forced filter sends apart.
TEST(RedundantStatesReading, CountsWhatRepeatsTheHeldValue)
{
    dev::device_state start;
    start.render[dev::rs_alphablendenable] = 1;
    start.sampler[0][dev::ss_magfilter] = dev::texfilter_point;
    start.fvf = 0x44;
    const struct {
        std::vector<std::string> lines;
        int redundant, forced;
    } rows[] = {
        {{"SetRenderState 27 0x1"}, 1, 0},
        {{"SetRenderState 27 0x0", "SetRenderState 27 0x1"}, 0, 0},
        {{"SetRenderState 27 0x0", "DrawPrimitiveUP 4 2 28", "SetRenderState 27 0x0"}, 1, 0},
        {{"SetFVF 0x44"}, 1, 0},
        {{"SetTexture 0 #3", "SetTexture 0 #3"}, 1, 0},
        {{"SetTexture 1 -"}, 1, 0},
        {{"SetTextureStageState 0 1 0x2", "SetTextureStageState 0 1 0x2 failed", "SetTextureStageState 0 1 0x3"}, 0, 0},
        {{"SetSamplerState 0 5 0x1"}, 0, 1},
        {{"SetSamplerState 0 1 0x0"}, 1, 0},
        {{"SetViewport 0 0 800 600", "SetViewport 0 0 800 600"}, 0, 0},
    };
    for (const auto& row : rows) {
        const redundant_states::counts c = redundant_states::count(start, row.lines);
        EXPECT_EQ(c.redundant, row.redundant) << row.lines.back();
        EXPECT_EQ(c.forced, row.forced) << row.lines.back();
    }
}

}  // namespace
