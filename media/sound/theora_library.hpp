// The Theora decoder library's functions, opened at the first Ogg stream.
#pragma once

#include <theora/theora.h>

namespace media::snd {

// The legacy decode calls the movie decoder makes, under their own names
// without the library's prefix.
struct theora_library {
    decltype(&::theora_info_init) info_init;
    decltype(&::theora_info_clear) info_clear;
    decltype(&::theora_comment_init) comment_init;
    decltype(&::theora_comment_clear) comment_clear;
    decltype(&::theora_decode_header) decode_header;
    decltype(&::theora_decode_init) decode_init;
    decltype(&::theora_decode_packetin) decode_packetin;
    decltype(&::theora_decode_YUVout) decode_YUVout;
    decltype(&::theora_packet_iskeyframe) packet_iskeyframe;
    decltype(&::theora_clear) clear;
};

// The table, the library opened at the first call and kept open for the
// process's life; null when it cannot be opened or lacks a function (asked
// once). The system's build of the library links a vector graphics library
// with its pixel and X libraries: opened here rather than linked, a start
// that plays no movie loads none of them.
const theora_library* theora_functions();

}  // namespace media::snd
