/*
 * Turns the compressed bytes of one hunk into exactly out.size() bytes, or returns false with a
 * reason. Codecs::decode picks the decoder by fourcc, and the CD codecs go through decode_cd,
 * which runs the same decoders on sector data and subcode separately. Deflate, LZMA, Zstandard and
 * FLAC keep their library state in the object and restart it for each stream, so one Codecs object
 * can do only one decode at a time. Input left over after the output is full is no error; output
 * left unfilled is.
 */
#include "chd/codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

#include "base/hex.h"
#include "chd/huffman.h"

namespace orvik::chd {

bool is_cd_codec(u32 fourcc) {
    return fourcc == kCodecCdZlib || fourcc == kCodecCdLzma || fourcc == kCodecCdFlac || fourcc == kCodecCdZstd;
}

// Must name the same codecs as Codecs::decode handles: Chd::parse_header uses it to refuse an
// image at open, before any hunk is read.
bool is_known_codec(u32 fourcc) {
    return fourcc == kCodecZlib || fourcc == kCodecLzma || fourcc == kCodecHuff || fourcc == kCodecFlac ||
           fourcc == kCodecZstd || is_cd_codec(fourcc);
}

// Reads the four characters from the top byte down, so 0x43485432 gives "CHT2". A single
// unprintable byte turns the whole name into hex, which keeps damaged values out of messages.
// Metadata tags are named this way too.
std::string codec_name(u32 fourcc) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(fourcc >> shift);
        if (c < 0x20 || c > 0x7E) return hex(fourcc);
        name += c;
    }
    return name;
}

// ---- Deflate --------------------------------------------------------------

struct Codecs::Zlib {
    z_stream stream{};
    // Set only after inflateInit2 succeeded, so the destructor never ends a stream that was not
    // set up.
    bool ready = false;
    ~Zlib() {
        if (ready) inflateEnd(&stream);
    }
};

// The first call sets up the stream and later calls only reset it, which spares an allocation per
// hunk.
bool Codecs::inflate(std::span<const u8> in, std::span<u8> out, std::string& error) {
    Zlib& z = *zlib_;
    if (!z.ready) {
        if (inflateInit2(&z.stream, -MAX_WBITS) != Z_OK) {
            error = "cannot set up the Deflate decoder";
            return false;
        }
        z.ready = true;
    } else if (inflateReset(&z.stream) != Z_OK) {
        error = "cannot reset the Deflate decoder";
        return false;
    }
    // Raw Deflate without a zlib header; the stream must yield the whole output.
    z.stream.next_in = const_cast<Bytef*>(in.data());
    z.stream.avail_in = static_cast<uInt>(in.size());
    z.stream.next_out = out.data();
    z.stream.avail_out = static_cast<uInt>(out.size());
    const int rc = ::inflate(&z.stream, Z_FINISH);
    // Z_OK and Z_BUF_ERROR are let through because zlib also gives them when the output is full
    // but the end of the stream has not been reached. The test of avail_out below decides whether
    // the hunk is complete.
    if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) {
        error = std::string("Deflate data is corrupt (") + (z.stream.msg ? z.stream.msg : "error") + ")";
        return false;
    }
    if (z.stream.avail_out != 0) {
        error = format("Deflate data ends after %zu of %zu bytes", out.size() - z.stream.avail_out, out.size());
        return false;
    }
    return true;
}

// ---- LZMA -----------------------------------------------------------------

struct Codecs::Lzma {
    // The initialiser lets lzma_end run even on a stream that never decoded anything.
    lzma_stream stream = LZMA_STREAM_INIT;
    ~Lzma() { lzma_end(&stream); }
};

namespace {

// The dictionary the writer declares for an input of `size` bytes: the
// smallest 2^k or 3*2^k of at least 4 KiB that holds it. The stream never
// refers further back than its own output, so any size >= `size` decodes it.
u32 lzma_dictionary(size_t size) {
    for (u32 k = 12; k < 31; ++k) {
        if ((size_t{1} << k) >= size) return 1u << k;
        if ((size_t{3} << k) >= size) return 3u << k;
    }
    return 1u << 31;
}

}  // namespace

bool Codecs::lzma(std::span<const u8> in, std::span<u8> out, std::string& error) {
    Lzma& l = *lzma_;
    // A bare LZMA1 stream, lc 3 lp 0 pb 2, without properties or size header
    // and without an end marker: decoding stops at the expected size.
    lzma_options_lzma options{};
    // The preset fills every option, so it must come before the lines that set the stream's own
    // values, or it would undo them.
    lzma_lzma_preset(&options, 0);
    options.dict_size = lzma_dictionary(out.size());
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // liblzma takes a filter list without a count; the LZMA_VLI_UNKNOWN entry ends it.
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Setting up the decoder again on the same stream discards the state of the previous hunk, so
    // no separate reset is needed.
    if (lzma_raw_decoder(&l.stream, filters) != LZMA_OK) {
        error = "cannot set up the LZMA decoder";
        return false;
    }
    l.stream.next_in = in.data();
    l.stream.avail_in = in.size();
    l.stream.next_out = out.data();
    l.stream.avail_out = out.size();
    while (l.stream.avail_out != 0) {
        const size_t before_in = l.stream.avail_in;
        const size_t before_out = l.stream.avail_out;
        // Once the input is used up, LZMA_FINISH tells liblzma that no more will come.
        const lzma_ret rc = lzma_code(&l.stream, l.stream.avail_in ? LZMA_RUN : LZMA_FINISH);
        if (rc == LZMA_STREAM_END) break;
        if (rc != LZMA_OK) {
            error = "LZMA data is corrupt";
            return false;
        }
        // A pass that neither reads nor writes would repeat without end on truncated input;
        // leaving here lets the length check below report it.
        if (before_in == l.stream.avail_in && before_out == l.stream.avail_out) break;
    }
    if (l.stream.avail_out != 0) {
        error = format("LZMA data ends after %zu of %zu bytes", out.size() - l.stream.avail_out, out.size());
        return false;
    }
    return true;
}

// ---- Huffman --------------------------------------------------------------

bool Codecs::huff(std::span<const u8> in, std::span<u8> out, std::string& error) {
    BitReader bits(in);
    HuffmanDecoder decoder(256, 16);
    // The code table stands at the front of the same bit stream, so it has to be read first; the
    // symbols follow from where it stops.
    if (!decoder.import_tree_huffman(bits, error)) {
        error = "Huffman table is invalid (" + error + ")";
        return false;
    }
    // One symbol is decoded for each output byte. Running out of input is tested only after the
    // loop, so on that failure out has already been overwritten.
    for (u8& byte : out) byte = static_cast<u8>(decoder.decode(bits));
    if (bits.overflowed()) {
        error = "Huffman data ends early";
        return false;
    }
    return true;
}

// ---- Zstandard ------------------------------------------------------------

struct Codecs::Zstd {
    // Created by the first Zstandard hunk, so images without one never allocate it; ZSTD_freeDCtx
    // accepts null.
    ZSTD_DCtx* ctx = nullptr;
    ~Zstd() { ZSTD_freeDCtx(ctx); }
};

bool Codecs::zstd(std::span<const u8> in, std::span<u8> out, std::string& error) {
    Zstd& z = *zstd_;
    if (!z.ctx) {
        z.ctx = ZSTD_createDCtx();
        // A hunk is small; refuse frames that ask for a window far beyond it.
        if (!z.ctx || ZSTD_isError(ZSTD_DCtx_setParameter(z.ctx, ZSTD_d_windowLogMax, 24))) {
            error = "cannot set up the Zstandard decoder";
            return false;
        }
    }
    // Clears what a failed or unfinished frame left behind but keeps the parameters, so the window
    // limit set at creation still holds.
    ZSTD_DCtx_reset(z.ctx, ZSTD_reset_session_only);
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (output.pos < output.size) {
        const size_t before_in = input.pos;
        const size_t before_out = output.pos;
        const size_t rc = ZSTD_decompressStream(z.ctx, &output, &input);
        if (ZSTD_isError(rc)) {
            error = std::string("Zstandard data is corrupt (") + ZSTD_getErrorName(rc) + ")";
            return false;
        }
        // A result of 0 means the frame is complete. Stopping there, or when nothing moves, makes
        // a frame that is too short fail the length check instead of looping.
        if (rc == 0 || (before_in == input.pos && before_out == output.pos)) break;
    }
    if (output.pos != output.size) {
        error = format("Zstandard data ends after %zu of %zu bytes", output.pos, output.size);
        return false;
    }
    return true;
}

// ---- FLAC -----------------------------------------------------------------

// The hunk holds bare FLAC frames; libFLAC is handed a synthetic stream
// header (marker and STREAMINFO, 42 bytes) in front of them.
struct Codecs::Flac {
    FLAC__StreamDecoder* decoder = nullptr;
    // libFLAC's init may run only once on a live decoder; after that each hunk goes through a
    // reset.
    bool initialised = false;
    u8 header[42] = {};
    std::span<const u8> data;
    // Counts through header and data as if they were one file: 0 to 41 lie in header, 42 is the
    // first byte of data.
    size_t position = 0;  // bytes handed out, header included
    u8* out = nullptr;
    // Counts stereo samples, each 4 bytes of output (2 channels of 16 bits).
    size_t samples_needed = 0;
    size_t samples_done = 0;
    bool big_endian = true;
    bool failed = false;

    ~Flac() {
        if (decoder) FLAC__stream_decoder_delete(decoder);
    }

    void set_header(u32 block) {
        static constexpr u8 kStart[8] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
        std::memset(header, 0, sizeof header);
        std::memcpy(header, kStart, sizeof kStart);
        // The smallest and the largest block size get the same value, high byte first: 2048
        // becomes 08 00 in both fields.
        header[8] = header[10] = static_cast<u8>(block >> 8);
        header[9] = header[11] = static_cast<u8>(block);
        // 44100 Hz in 20 bits, 2 channels, 16 bits per sample, length unknown.
        static constexpr u8 kFormat[8] = {0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0};
        std::memcpy(header + 18, kFormat, sizeof kFormat);
    }

    // Hands libFLAC the header and then the hunk's data, and one request may span both. With 1000
    // bytes of data, a first request for 8192 copies 42 + 1000 and reports 1042; the next one
    // copies nothing and signals the end of the stream.
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* user) {
        Flac& f = *static_cast<Flac*>(user);
        const size_t total = sizeof f.header + f.data.size();
        size_t n = 0;
        while (n < *bytes && f.position < total) {
            if (f.position < sizeof f.header) {
                const size_t take = std::min(*bytes - n, sizeof f.header - f.position);
                std::memcpy(buffer + n, f.header + f.position, take);
                n += take;
                f.position += take;
            } else {
                const size_t at = f.position - sizeof f.header;
                const size_t take = std::min(*bytes - n, f.data.size() - at);
                std::memcpy(buffer + n, f.data.data() + at, take);
                n += take;
                f.position += take;
            }
        }
        *bytes = n;
        return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    // Needed by FLAC__stream_decoder_get_decode_position, which subtracts the bytes libFLAC has
    // buffered but not yet used from this position.
    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) {
        *offset = static_cast<Flac*>(user)->position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* user) {
        Flac& f = *static_cast<Flac*>(user);
        const u32 count = frame->header.blocksize;
        // The output layout is fixed at 4 bytes per sample, so other formats are refused. The
        // count test keeps a block from writing past out: with 4704 samples needed and 4096 done,
        // a block of 1024 is refused because only 608 fit.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
            count > f.samples_needed - f.samples_done) {
            f.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        u8* p = f.out + f.samples_done * 4;
        const FLAC__int32* left = channels[0];
        const FLAC__int32* right = channels[1];
        if (f.big_endian) {
            for (u32 i = 0; i < count; ++i, p += 4) {
                p[0] = static_cast<u8>(left[i] >> 8);
                p[1] = static_cast<u8>(left[i]);
                p[2] = static_cast<u8>(right[i] >> 8);
                p[3] = static_cast<u8>(right[i]);
            }
        } else {
            for (u32 i = 0; i < count; ++i, p += 4) {
                p[0] = static_cast<u8>(left[i]);
                p[1] = static_cast<u8>(left[i] >> 8);
                p[2] = static_cast<u8>(right[i]);
                p[3] = static_cast<u8>(right[i] >> 8);
            }
        }
        f.samples_done += count;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // libFLAC can report an error and then search for the next frame. The flag stops the loop in
    // flac, so a hunk with a damaged stretch is not accepted.
    static void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
        static_cast<Flac*>(user)->failed = true;
    }
};

bool Codecs::flac(std::span<const u8> in, std::span<u8> out, u32 block, bool big_endian, size_t& consumed,
                  std::string& error) {
    Flac& f = *flac_;
    // The block size must fit the 16-bit fields that set_header writes.
    if (out.size() % 4 != 0 || block == 0 || block > 65535) {
        error = "FLAC hunk size is not a whole number of stereo samples";
        return false;
    }
    if (!f.decoder) {
        f.decoder = FLAC__stream_decoder_new();
        if (!f.decoder) {
            error = "cannot set up the FLAC decoder";
            return false;
        }
    }
    // All per-hunk state is replaced before decoding starts, because the callbacks work on it. in
    // and out are only borrowed and must outlive the call.
    f.set_header(block);
    f.data = in;
    f.position = 0;
    f.out = out.data();
    f.samples_needed = out.size() / 4;
    f.samples_done = 0;
    f.big_endian = big_endian;
    f.failed = false;
    if (!f.initialised) {
        // The null arguments are the optional seek, length, end-of-file and metadata callbacks.
        // libFLAC keeps the pointer to f for later hunks, which works because flac_ holds the
        // object on the heap at a fixed address.
        if (FLAC__stream_decoder_init_stream(f.decoder, Flac::read, nullptr, Flac::tell, nullptr, nullptr,
                                             Flac::write, nullptr, Flac::on_error,
                                             &f) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            error = "cannot set up the FLAC decoder";
            return false;
        }
        f.initialised = true;
    } else if (!FLAC__stream_decoder_reset(f.decoder)) {
        error = "cannot reset the FLAC decoder";
        return false;
    }
    // Each pass handles one metadata block or one frame, so the first pass yields no samples.
    // Stopping at the last needed sample matters for CD hunks, where the bytes that follow are
    // subcode and not FLAC.
    while (f.samples_done < f.samples_needed && !f.failed) {
        if (!FLAC__stream_decoder_process_single(f.decoder)) break;
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(f.decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
    }
    if (f.failed || f.samples_done != f.samples_needed) {
        error = format("FLAC data is corrupt or ends early (%zu of %zu samples)", f.samples_done, f.samples_needed);
        return false;
    }
    FLAC__uint64 position = 0;
    if (!FLAC__stream_decoder_get_decode_position(f.decoder, &position) || position < sizeof f.header ||
        position - sizeof f.header > in.size()) {
        error = "FLAC decoder lost its position";
        return false;
    }
    // Takes the synthetic header off again: a decode position of 5042 means 5000 bytes of in were
    // used. decode_cd starts the subcode stream there.
    consumed = static_cast<size_t>(position - sizeof f.header);
    return true;
}

// ---- Dispatch -------------------------------------------------------------

Codecs::Codecs()
    : zlib_(std::make_unique<Zlib>()), lzma_(std::make_unique<Lzma>()), flac_(std::make_unique<Flac>()),
      zstd_(std::make_unique<Zstd>()) {}

// Defined here and not in the header because the unique_ptr members need the complete decoder
// types to delete them.
Codecs::~Codecs() = default;

bool Codecs::decode(u32 fourcc, std::span<const u8> in, std::span<u8> out, std::string& error) {
    switch (fourcc) {
    case kCodecZlib: return inflate(in, out, error);
    case kCodecLzma: return lzma(in, out, error);
    case kCodecHuff: return huff(in, out, error);
    case kCodecZstd: return zstd(in, out, error);
    case kCodecFlac: {
        // Byte 0 gives the byte order of the samples in the hunk.
        if (in.empty() || (in[0] != 'L' && in[0] != 'B')) {
            error = "FLAC hunk lacks its byte-order mark";
            return false;
        }
        // Halves the sample count until it is at most 2048: a hunk of 19584 bytes has 4896
        // samples, which become 2448 and then 1224.
        u32 block = static_cast<u32>(out.size() / 4);
        while (block > 2048) block /= 2;
        size_t consumed = 0;
        // The mark itself is not part of the FLAC data, so it is skipped. The consumed count is
        // not needed, as nothing else follows in this kind of hunk.
        return flac(in.subspan(1), out, block, in[0] == 'B', consumed, error);
    }
    default:
        if (is_cd_codec(fourcc)) return decode_cd(fourcc, in, out, error);
        error = "unknown codec " + codec_name(fourcc);
        return false;
    }
}

}  // namespace orvik::chd
