// A small archive writer for the tests: a folder tree of entries, stored as
// is or packed, laid out as header, entry data, head block, then keyed with
// the built-in key. Written apart from the reader: it shares only the key.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/core/archive.hpp"

namespace archive_test {

// One entry of the archive tree. `folder` decides which half is used: a folder writes its
// `children` and ignores `data`, and a file writes `data` and ignores `children`.
struct node {
    std::string name;
    bool folder = false;
    std::string data;                                      // the entry's bytes (files)
    bool packed = false;                                   // stored packed (version 2 and later)
    // Each time is written as two 32-bit halves, low half first.
    std::uint64_t created = 0, accessed = 0, written = 0;  // FILETIMEs
    std::vector<node> children;
};

inline node file(const std::string& name, const std::string& data, bool packed = false)
{
    node n;
    n.name = name;
    n.data = data;
    n.packed = packed;
    return n;
}

inline node folder(const std::string& name, std::vector<node> children)
{
    node n;
    n.name = name;
    n.folder = true;
    n.children = std::move(children);
    return n;
}

// Little-endian: the low byte goes first, and only the low 16 bits of v are written.
inline void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Overwrites four bytes in place, little-endian, and does not grow the string, so at + 4 must not
// exceed out.size().
inline void set32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// What a pack used, so a test can see every kind of code was written.
struct pack_census {
    std::size_t literals = 0, escaped_escapes = 0, extended_lengths = 0;
    // Indexed by the same kind number that ends up in the low two bits of a match code.
    std::size_t distances[4] = {};  // by distance code: 1, 2 or 3 bytes, or the repeated distance
};

// Packs with a greedy matcher: at each position the longest match among the
// repeated distance and up to 32 earlier positions of the same 4 bytes (the
// repeated distance wins a tie), taken when it is 4 bytes or more, else a
// literal. The escape is the least frequent byte (the lowest of a tie), so
// the output depends on the data alone.
inline std::string pack(const std::string& data, pack_census* census = nullptr)
{
    pack_census local;
    // Counting into a local census when none is given lets the code below count with no null
    // checks.
    pack_census& count = census != nullptr ? *census : local;
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    std::size_t frequency[256] = {};
    for (std::size_t i = 0; i < n; ++i)
        ++frequency[d[i]];
    // A strictly-less scan starting from 0 keeps the lowest byte on a tie, so if bytes 0 and 7
    // both never occur, the escape is 0.
    unsigned escape = 0;
    for (unsigned b = 1; b < 256; ++b)
        if (frequency[b] < frequency[escape])
            escape = b;

    // One extra byte shifted left by 5, plus 5 bits in the code, holds length minus 4 up to 255 *
    // 32 + 31 = 8191. The window of 2^24 fits the 3-byte distance, which stores distance - 1.
    constexpr std::size_t min_match = 4, max_match = 4 + 8191, window = std::size_t{1} << 24, chain = 32;
    constexpr int hash_bits = 16;
    // `head` holds the newest position for each hash, and `earlier` links each position to the
    // previous one with the same hash. A value of -1 ends a chain.
    std::vector<std::int64_t> head(std::size_t{1} << hash_bits, -1), earlier(n, -1);
    const auto hash = [d](std::size_t i) {
        const std::uint32_t v =
            d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (static_cast<std::uint32_t>(d[i + 3]) << 24);
        // Multiplicative hashing keeps the top 16 bits of the product of the 4 bytes at i.
        return (v * 2654435761u) >> (32 - hash_bits);
    };
    const auto insert = [&](std::size_t i) {
        // Only positions with 4 bytes left are hashed, so `hash` never reads past the end.
        if (i + min_match <= n) {
            const std::uint32_t h = hash(i);
            earlier[i] = head[h];
            head[h] = static_cast<std::int64_t>(i);
        }
    };
    const auto match_length = [&](std::size_t at, std::size_t from) {
        // The source may overlap the bytes being matched, so a distance of 1 can copy a run. The
        // length is capped by max_match and by the bytes left.
        const std::size_t limit = std::min(max_match, n - at);
        std::size_t length = 0;
        while (length < limit && d[from + length] == d[at + length])
            ++length;
        return length;
    };

    std::string body;
    std::size_t previous = 0;  // the last distance written; 0 before the first
    for (std::size_t i = 0; i < n;) {
        std::size_t best = 0, distance = 0;
        // The repeated distance is tried first; previous <= i keeps its source index from going
        // below zero.
        if (previous != 0 && previous <= i) {
            best = match_length(i, i - previous);
            distance = previous;
        }
        if (i + min_match <= n) {
            std::int64_t candidate = head[hash(i)];
            // Chains run newest first, so once a candidate lies beyond the window, every older one
            // does too. At most 32 candidates are checked.
            for (std::size_t k = 0; candidate >= 0 && k < chain && i - static_cast<std::size_t>(candidate) <= window;
                 ++k, candidate = earlier[static_cast<std::size_t>(candidate)]) {
                const std::size_t length = match_length(i, static_cast<std::size_t>(candidate));
                // Strictly greater, so the repeated distance keeps a tie, and among chain
                // candidates the nearest one keeps it.
                if (length > best) {
                    best = length;
                    distance = i - static_cast<std::size_t>(candidate);
                }
            }
        }
        if (best < min_match) {
            body += static_cast<char>(d[i]);
            // An escape byte in the data is written twice, so the decoder can tell it apart from a
            // match.
            if (d[i] == escape) {
                body += static_cast<char>(escape);
                ++count.escaped_escapes;
            } else {
                ++count.literals;
            }
            insert(i);
            ++i;
            continue;
        }
        const std::size_t length = best - min_match;
        // Kind 3 reuses the previous distance, and kinds 0 to 2 spell it in 1 to 3 bytes. For
        // example, distance 300 gives kind 1, and raw 299 is written in two bytes.
        unsigned kind = distance == previous ? 3 : distance <= 0x100 ? 0 : distance <= 0x10000 ? 1 : 2;
        // Bits 3 to 7 hold the low 5 bits of the length and bit 2 flags an extra length byte. For
        // example, a match of 40 gives length 36, so the code is (4 << 3) | 4 = 36, and the extra
        // byte is 36 >> 5 = 1.
        unsigned code = static_cast<unsigned>((length & 0x1F) << 3) | (length > 0x1F ? 4u : 0u);
        // 0xFF arises only from low length bits 11111 with the extra byte and the repeated kind.
        // It would become 256 after the shift below.
        if ((code | kind) == 0xFF)  // code 255 has no escaped form: spell the distance out
            kind = distance <= 0x100 ? 0 : distance <= 0x10000 ? 1 : 2;
        code |= kind;
        body += static_cast<char>(escape);
        // Codes at or above the escape are raised by one, so the second byte never equals the
        // escape, which would read as an escaped literal.
        body += static_cast<char>(code >= escape ? code + 1 : code);
        if (length > 0x1F) {
            body += static_cast<char>(length >> 5);
            ++count.extended_lengths;
        }
        const std::size_t raw = distance - 1;
        // Kind k writes k + 1 distance bytes, low first. Kind 3 writes none.
        for (unsigned b = 0; kind != 3 && b <= kind; ++b)
            body += static_cast<char>((raw >> (8 * b)) & 0xFF);
        ++count.distances[kind];
        // Every covered position is hashed so later matches can start inside this one.
        for (std::size_t k = 0; k < best; ++k)
            insert(i + k);
        previous = distance;
        i += best;
    }
    std::string out;
    // The stream starts with the unpacked size, then the total size including this 9-byte preamble
    // (two 32-bit fields and the escape byte), then the escape.
    put32(out, static_cast<std::uint32_t>(n));
    put32(out, static_cast<std::uint32_t>(body.size() + 9));
    out += static_cast<char>(escape);
    return out + body;
}

// Seeded sample data for packing: text-like (words from a small vocabulary
// with punctuation and line breaks) and image-like (BGRA rows of smooth
// gradients with flat patches and a little noise).
inline std::string text_like(std::size_t bytes, std::uint32_t seed)
{
    static const char* const words[] = {"the",    "folder", "tag", "of", "archive", "and",  "a",    "picture", "window",
                                        "search", "entry",  "to",  "in", "script",  "file", "with", "name",    "draw"};
    std::string out;
    std::size_t line = 0;
    while (out.size() < bytes) {
        // A linear congruential step; bits above the lowest 8 of the state pick the word and the
        // punctuation.
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t r = seed >> 8;
        out += words[r % (sizeof words / sizeof *words)];
        line += 1;
        // The 13 test is checked first, so a value divisible by both 13 and 7 gets a full stop.
        out += (r >> 8) % 13 == 0 ? ". " : (r >> 8) % 7 == 0 ? ", " : " ";
        if (line % 11 == 0)
            out += "\n";
    }
    // The last word is cut so the result is exactly `bytes` long.
    out.resize(bytes);
    return out;
}

inline std::string image_like(std::size_t bytes, std::uint32_t seed, std::size_t width = 512)
{
    std::string out(bytes, '\0');
    const std::size_t stride = width * 4;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::size_t x = (i % stride) / 4, y = i / stride, channel = i % 4;
        seed = seed * 1103515245u + 12345u;
        // Flat patches are 64 by 48 pixel tiles, one in every three along each diagonal.
        const bool flat = ((x / 64) + (y / 48)) % 3 == 0;
        // Alpha is always 255. Flat pixels are constant at 40, 80 and 120 per channel, and the
        // rest follow a gradient in x and y.
        unsigned v = channel == 3 ? 255u
                     : flat       ? 40u * static_cast<unsigned>(channel + 1)
                                  : static_cast<unsigned>((x * (channel + 1) + y * 2) & 0xFF);
        if (!flat && channel != 3 && (seed >> 16) % 8 == 0)
            v ^= (seed >> 24) & 3;  // a little noise
        out[i] = static_cast<char>(v);
    }
    return out;
}

// The archive's plain bytes (not keyed).
inline std::string plain_archive(const node& root, int version = 2)
{
    const std::uint32_t record = version >= 2 ? 44 : 40;
    // Folders are listed breadth-first. `parents` holds each parent's byte offset in the 16-byte
    // directory table, and the root has 0xFFFFFFFF.
    std::vector<const node*> folders{&root};
    std::vector<std::uint32_t> parents{0xFFFFFFFF};
    for (std::size_t i = 0; i < folders.size(); ++i)
        for (const node& child : folders[i]->children)
            if (child.folder) {
                folders.push_back(&child);
                parents.push_back(static_cast<std::uint32_t>(i * 16));
            }
    std::string names, files, dirs, data;
    std::uint32_t next_folder = 1;
    // This loop visits folders in the same order the list above added them, so 16 * next_folder is
    // the offset of each child folder's directory entry.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // The byte offset of this folder's first record in the file table.
        const std::uint32_t first = static_cast<std::uint32_t>(files.size());
        for (const node& child : folders[i]->children) {
            const std::uint32_t name_offset = static_cast<std::uint32_t>(names.size());
            std::string search;
            for (std::size_t k = 0; k < child.name.size(); ++k) {
                const unsigned char c = static_cast<unsigned char>(child.name[k]);
                // A Shift-JIS lead byte followed by another byte is kept as a pair and not
                // uppercased; ASCII letters are uppercased.
                if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && k + 1 < child.name.size()) {
                    search += child.name.substr(k, 2);  // a double-byte character stays as it is
                    ++k;
                } else {
                    search += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
                }
            }
            // The count of 4-byte words holding the search form plus at least one NUL. For
            // example, "ab" becomes "AB", giving (2 + 4) / 4 = 1 word, while a 4-byte name takes 2
            // words.
            const std::size_t words = (search.size() + 4) / 4;
            // The check is the byte sum of the search form before padding, stored as its low 16
            // bits.
            std::uint32_t check = 0;
            for (unsigned char c : search)
                check += c;
            search.resize(words * 4, '\0');
            put16(names, static_cast<std::uint32_t>(words));
            put16(names, check & 0xFFFF);
            // A name entry is the word count, the check, the padded search form, then the name as
            // given with a NUL, all padded to a multiple of 4.
            names += search + child.name + '\0';
            while (names.size() % 4 != 0)
                names += '\0';

            put32(files, name_offset);
            // 0x10 marks a folder and 0x20 a file, as in Windows file attributes.
            put32(files, child.folder ? 0x10 : 0x20);
            for (std::uint64_t t : {child.created, child.accessed, child.written}) {
                put32(files, static_cast<std::uint32_t>(t));
                put32(files, static_cast<std::uint32_t>(t >> 32));
            }
            if (child.folder) {
                // A folder record points at its own directory entry. In version 2 the packed-size
                // slot holds 0xFFFFFFFF.
                put32(files, 16 * next_folder++);
                put32(files, 0);
                if (version >= 2)
                    put32(files, 0xFFFFFFFF);
            } else {
                // The offset is relative to the start of the data region. It is followed by the
                // unpacked size and, in version 2, the packed size, or 0xFFFFFFFF when stored as
                // is.
                put32(files, static_cast<std::uint32_t>(data.size()));
                put32(files, static_cast<std::uint32_t>(child.data.size()));
                if (version >= 2) {
                    if (child.packed) {
                        const std::string packed = pack(child.data);
                        put32(files, static_cast<std::uint32_t>(packed.size()));
                        data += packed;
                    } else {
                        put32(files, 0xFFFFFFFF);
                        data += child.data;
                    }
                } else {
                    data += child.data;
                }
            }
        }
        // Each 16-byte directory entry holds 0, the parent's offset, the child count, and the
        // offset of the first record.
        put32(dirs, 0);
        put32(dirs, parents[i]);
        put32(dirs, static_cast<std::uint32_t>(folders[i]->children.size()));
        put32(dirs, first);
    }
    (void)record;
    const std::string head = names + files + dirs;
    std::string out;
    // The 24-byte header holds the magic, the version, the head size, the data address, the head
    // address, then the file and directory table offsets measured from the start of the head.
    put16(out, 0x5844);
    put16(out, static_cast<std::uint32_t>(version));
    put32(out, static_cast<std::uint32_t>(head.size()));
    put32(out, 24);  // data address
    put32(out, static_cast<std::uint32_t>(24 + data.size()));
    put32(out, static_cast<std::uint32_t>(names.size()));
    put32(out, static_cast<std::uint32_t>(names.size() + files.size()));
    return out + data + head;
}

inline std::string keyed(std::string bytes, const unsigned char* key)
{
    // The whole copy is keyed in place, starting at stream offset 0.
    ApplyArchiveKey(static_cast<int>(bytes.size()), bytes.data(), 0, key);
    return bytes;
}

inline std::string keyed(std::string bytes)
{
    unsigned char key[ARCHIVE_KEY_SIZE];
    // The built-in key is built with a null first argument.
    BuildArchiveKey(nullptr, key);
    return keyed(std::move(bytes), key);
}

// Header fields of a plain archive, to damage.
constexpr std::size_t head_size_at = 4, head_address_at = 12, file_table_at = 16, directory_table_at = 20;

// Reads four bytes at `at` as little-endian, the reverse of `put32`.
inline std::uint32_t get32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

}  // namespace archive_test
