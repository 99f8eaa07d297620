// The device-road tests' fixture: graphics started on the recording device
// (800 x 600 x 32), the start-up's pending point drawn and the transcript
// cleared; helpers to read the transcript and to put vertices in the batch.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../core/log_folder.hpp"
#include "media/core/alloc.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/startup.hpp"
#include "media/softrender/internal.hpp"
#include "media/system/window.hpp"

namespace graphics_test {

namespace hl = platform::headless;
namespace dev = platform::device;

// Graphics not started yet: the window made, the device mode chosen and the
// allocator's blocks counted; the end stops graphics and checks that no
// device resource, released-with-its-device resource or block is left.
class device_start_fixture : public media_test::headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        media::soft::reset_state();
        create_window();
        hl::set_device_mode(mode_);
        blocks_ = media::core::alloc_state.count;
    }
    void TearDown() override
    {
        ShutdownGraphics();
        EXPECT_EQ(dev::live_resources(), 0) << "device resources left alive";
        EXPECT_EQ(hl::device_leaks(), 0) << "resources released with their device";
        EXPECT_EQ(media::core::alloc_state.count, blocks_) << "blocks left allocated";
        DestroyMainWindow();
        media::soft::reset_state();
        headless_media::TearDown();
    }

    hl::device_mode mode_ = hl::device_mode::recording;
    int blocks_ = 0;
};

class device_fixture : public device_start_fixture {
protected:
    void SetUp() override
    {
        device_start_fixture::SetUp();
        ASSERT_EQ(StartGraphics(), 0);
        ASSERT_EQ(media::gfx::graphics.d3d_in_use, 1);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        FlushVertexBatch();
        hl::clear_device_transcript();
    }
    void TearDown() override
    {
        for (dev::resource r : made_) dev::release(r);
        device_start_fixture::TearDown();
    }

    static std::vector<std::string> calls() { return hl::device_call_texts(); }
    // The transcript since the last clear, and a clear.
    static std::vector<std::string> take()
    {
        std::vector<std::string> out = hl::device_call_texts();
        hl::clear_device_transcript();
        return out;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Position of the first line starting with prefix; -1 when none.
    static int find(const std::vector<std::string>& lines, const std::string& prefix)
    {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    static int count_prefix(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    // n vertices of the current kind put in the batch as type, at (i, i).
    static void pend(int type, int n)
    {
        unsigned char* v = media::gfx::batch_append(type, n);
        ASSERT_NE(v, nullptr);
        const int stride = media::gfx::batch_stride[media::gfx::batch.kind];
        for (int i = 0; i < n; ++i) {
            const float xy[2] = {static_cast<float>(i), static_cast<float>(i)};
            std::memcpy(v + i * stride, xy, sizeof xy);
        }
    }

    // A managed 16 x 16 texture, released at the end; name() gives its
    // transcript name ("#n"). Clears the transcript.
    dev::resource texture()
    {
        dev::resource t = dev::resource::none;
        EXPECT_EQ(dev::create_texture(16, 16, 1, 0, dev::A8R8G8B8, dev::pool_managed, t), 0);
        const std::string made = calls().back();
        names_.push_back({t, made.substr(made.rfind('#'))});
        made_.push_back(t);
        hl::clear_device_transcript();
        return t;
    }
    std::string name(dev::resource t) const
    {
        for (const auto& n : names_)
            if (n.first == t) return n.second;
        return t == dev::resource::none ? "-" : "#?";
    }

    // The back buffer's pixel (0xRRGGBB) after the pending vertices are drawn
    // (reference mode).
    static std::uint32_t back_pixel(int x, int y)
    {
        FlushVertexBatch();
        dev::locked_rect lr;
        const platform::rect one{x, y, x + 1, y + 1};
        if (dev::lock_surface(media::gfx::graphics.back_buffer, &one, dev::lock_readonly, lr) != 0) return 0xDEADBEEF;
        std::uint32_t v;
        std::memcpy(&v, lr.bits, 4);
        dev::unlock_surface(media::gfx::graphics.back_buffer);
        return v & 0xFFFFFF;
    }
    // The back buffer filled with 0xRRGGBB.
    static void fill_back(std::uint32_t rgb)
    {
        FlushVertexBatch();
        dev::color_fill(media::gfx::graphics.back_buffer, nullptr, 0xFF000000u | rgb);
    }

    std::vector<std::pair<dev::resource, std::string>> names_;
    std::vector<dev::resource> made_;
};

}  // namespace graphics_test
