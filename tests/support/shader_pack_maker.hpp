// The shader pack's maker: "ShaderPack.bin" (a head of 20,992 records of six
// u16 code sizes, vertex-shader records first, then the code of every
// non-zero size in record order) stored packed in an archive keyed with the
// built-in key, the whole image packed once more. The product's committed
// pack is default_shader_pack(); a test checks that it is still what this
// maker and the archive writer of the day make.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "../media/core/archive_writer.hpp"

namespace shader_pack {

constexpr int vertex_entries = 16384 * 6;
constexpr int pixel_entries = 4608 * 6;
constexpr int head_bytes = (vertex_entries + pixel_entries) * 2;

// Code by entry of the whole table: vertex entries 0 to 98,303, then pixel
// entries from 98,304.
using code_map = std::map<int, std::string>;

inline std::string words(std::initializer_list<std::uint32_t> tokens)
{
    std::string out;
    for (std::uint32_t t : tokens)
        archive_test::put32(out, t);
    return out;
}

// Placeholder code: a version token (vertex or pixel shader 2.0) and the end token.
inline std::string vertex_placeholder() { return words({0xFFFE0200u, 0x0000FFFFu}); }
inline std::string pixel_placeholder() { return words({0xFFFF0200u, 0x0000FFFFu}); }

inline std::string pack_bin(const code_map& codes)
{
    std::string head(head_bytes, '\0'), code;
    for (const auto& [entry, bytes] : codes) {
        head[2 * entry] = static_cast<char>(bytes.size() & 0xFF);
        head[2 * entry + 1] = static_cast<char>(bytes.size() >> 8);
        code += bytes;  // the map walks the entries in record order
    }
    return head + code;
}

// The archive image holding bin as a packed "ShaderPack.bin", keyed and packed whole.
inline std::string image_of(const std::string& bin)
{
    archive_test::node root = archive_test::folder("", {archive_test::file("ShaderPack.bin", bin, true)});
    return archive_test::pack(archive_test::keyed(archive_test::plain_archive(root, 2)));
}

// The pack the product embeds: code at vertex entry 32,774 and pixel entry 2,454.
inline std::string default_shader_pack()
{
    return image_of(pack_bin({{32774, vertex_placeholder()}, {vertex_entries + 2454, pixel_placeholder()}}));
}

}  // namespace shader_pack
