// Vorbis headers read ahead of the decoder: the identification and setup
// headers of every link of an Ogg Vorbis stream, refusing the values the
// decoder divides by, loops on or cannot build its tables from.
#pragma once

#include <cstddef>

struct STREAMREF;
struct OggVorbis_File;

namespace media::snd {

// Why a header was refused.
enum class vorbis_header_fault {
    none,
    truncated,       // the packet ends inside the header
    not_a_header,    // wrong packet type, signature, version or framing bit
    bad_identity,    // no channels, no rate, block sizes out of range
    zero_dimension,  // a codebook of dimension 0 (a divisor and a loop step)
    bad_code,        // code lengths that are no complete prefix code, or longer than 32 bits
    bad_lookup,      // a lookup type above 2, or vector reads from a book with no values
    bad_reference,   // a codebook, floor, residue, mapping or channel number past its list
    bad_field,       // a type the format does not define, a reserved field not 0, a value out of range
};

// What the setup header needs from the identification header.
struct vorbis_identity {
    int channels = 0;
};

// The identification header (packet 1 of a link).
vorbis_header_fault read_vorbis_identity(const unsigned char* packet, std::size_t size, vorbis_identity* identity);
// The setup header (packet 3 of a link): codebooks, time-domain transforms,
// floors, residues, mappings and modes. Reads stay within the packet and
// nothing is allocated.
vorbis_header_fault read_vorbis_setup(const unsigned char* packet, std::size_t size, const vorbis_identity& identity);

// Every link vorbisfile found in an open file, its headers read again from
// the stream and checked: 0, or -1 when one is refused or cannot be read.
// The stream is left where it was.
int CheckVorbisLinks(const STREAMREF* source, const OggVorbis_File* file);

}  // namespace media::snd
