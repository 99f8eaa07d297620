// Reads a recording device's transcript for state calls that send the value
// the device already holds. The device's state at the transcript's start is
// the shadow; every render, texture-stage, sampler, texture and vertex-format
// line is compared with it and then written into it. A texture bound at the
// start is known only by its resource, the transcript names it by serial, so
// a stage's texture is compared from its first SetTexture on. Sampler filter
// lines (magnification, minification, mip filter, anisotropy) that repeat the
// held value are the forced sends of a change in the number of stages in use
// and are counted apart.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace redundant_states {

struct counts {
    int states = 0;                  // render, stage, sampler, texture and vertex-format lines
    int draws = 0;                   // DrawPrimitiveUP and DrawIndexedPrimitiveUP lines
    int redundant = 0;               // states sent with the value held, not forced
    int forced = 0;                  // the stage filters sent again
    std::vector<std::string> lines;  // the redundant lines, in order
};

inline counts count(const platform::device::device_state& start, const std::vector<std::string>& transcript)
{
    namespace dev = platform::device;
    counts out;
    std::map<std::string, std::string> held;  // "kind index key" -> value text
    auto key = [](const std::string& kind, const std::vector<std::string>& w, std::size_t n) {
        std::string k = kind;
        for (std::size_t i = 1; i < n; ++i)
            k += " " + w[i];
        return k;
    };
    auto hex = [](std::uint32_t v) {
        std::ostringstream s;
        s << "0x" << std::uppercase << std::hex << v;
        return s.str();
    };
    auto initial = [&](const std::string& kind, const std::vector<std::string>& w) -> std::string {
        const int a = std::stoi(w[1]);
        if (kind == "SetRenderState")
            return a >= 0 && a < 256 ? hex(start.render[a]) : "";
        if (kind == "SetFVF")
            return hex(start.fvf);
        const int b = w.size() > 2 && kind != "SetTexture" ? std::stoi(w[2]) : 0;
        if (a < 0 || a >= dev::stages)
            return "";
        if (kind == "SetTextureStageState")
            return b >= 0 && b < 32 ? hex(start.stage[a][b]) : "";
        if (kind == "SetSamplerState")
            return b >= 0 && b < 16 ? hex(start.sampler[a][b]) : "";
        if (kind == "SetTexture")
            return start.texture[a] == dev::resource::none ? "-" : "";
        return "";
    };
    for (const std::string& line : transcript) {
        std::istringstream s(line);
        std::vector<std::string> w;
        for (std::string word; s >> word;)
            w.push_back(word);
        if (w.empty() || w.back() == "failed")
            continue;
        const std::string& kind = w[0];
        if (kind == "DrawPrimitiveUP" || kind == "DrawIndexedPrimitiveUP") {
            ++out.draws;
            continue;
        }
        std::size_t words = 0;  // the kind and its index words; the value follows
        if (kind == "SetRenderState" || kind == "SetTexture")
            words = 2;
        else if (kind == "SetTextureStageState" || kind == "SetSamplerState")
            words = 3;
        else if (kind == "SetFVF")
            words = 1;
        else
            continue;
        if (w.size() != words + 1)
            continue;
        ++out.states;
        const std::string k = kind == "SetFVF" ? kind : key(kind, w, words);
        auto it = held.find(k);
        const std::string before = it != held.end() ? it->second : kind == "SetFVF" ? hex(start.fvf) : initial(kind, w);
        const std::string& value = w[words];
        if (!before.empty() && before == value) {
            const int sampler_key = kind == "SetSamplerState" ? std::stoi(w[2]) : -1;
            if (sampler_key == dev::ss_magfilter || sampler_key == dev::ss_minfilter ||
                sampler_key == dev::ss_mipfilter || sampler_key == dev::ss_maxanisotropy) {
                ++out.forced;
            } else {
                ++out.redundant;
                out.lines.push_back(line);
            }
        }
        held[k] = value;
    }
    return out;
}

}  // namespace redundant_states
