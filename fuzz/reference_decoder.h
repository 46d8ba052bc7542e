// A second decoder for decoder_fuzz to compare against: the entry format
// decoded the plain way, one bit and one tree step at a time, with no fast
// path, over a byte array standing for the installer file. Its tree is the
// encoder's, whose update and rebuild are the plain ones. Its streams
// behave as the decoder's do: blocks of at most 16384 bytes, never past the
// stored bytes, the first byte of the last block again when the file has
// ended, zero bits once the stored bytes are used up. Window positions
// 4066..4095 keep what the previous call left, as in the decoder.
#pragma once

#include "decoder/stream_format.h"
#include "encoder/code_tree.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

struct Result {
    std::vector<uint8_t> output; // the bytes that reach the file
    int32_t produced = 0;        // bytes the items made, the last match whole
    uint64_t consumed = 0;       // file bytes read
};

class Decoder {
public:
    Result Decode(const uint8_t* file, size_t file_size, int32_t unpacked_size, uint32_t stored_size) {
        Result r;
        file_ = file;
        file_size_ = file_size;
        position_ = 0;
        std::memset(in_buffer_, 0, sizeof in_buffer_);
        in_available_ = 0;
        in_position_ = 0;
        bit_buffer_ = 0;
        bit_count_ = 0;
        remaining_ = stored_size;
        if (unpacked_size == 0) return r;
        tree_.Reset();
        std::memset(window_, ' ', FIRST_WRITE_POSITION);
        unsigned write = FIRST_WRITE_POSITION;
        if (unpacked_size < 0) return r;
        const uint32_t total = uint32_t(unpacked_size);
        int32_t count = 0;
        do {
            int s = Symbol();
            if (s < LITERAL_COUNT) {
                Put(r, uint8_t(s), total);
                window_[write] = uint8_t(s);
                write = (write + 1) & WINDOW_MASK;
                ++count;
            } else {
                int p = Position();
                int length = MatchLength(s);
                unsigned source = (write - unsigned(p) - 1) & WINDOW_MASK;
                for (int i = 0; i < length; ++i) {
                    uint8_t b = window_[source];
                    Put(r, b, total);
                    window_[write] = b;
                    write = (write + 1) & WINDOW_MASK;
                    source = (source + 1) & WINDOW_MASK;
                }
                count += length;
            }
        } while (count < int32_t(total));
        r.produced = count;
        r.consumed = position_;
        return r;
    }

private:
    static void Put(Result& r, uint8_t b, uint32_t total) {
        if (r.output.size() < total) r.output.push_back(b);
    }

    int ReadByte() {
        if (in_available_ < 1) {
            uint32_t want = remaining_ < STREAM_BUFFER_SIZE ? remaining_ : STREAM_BUFFER_SIZE;
            size_t left = file_size_ - position_;
            size_t got = want < left ? want : left;
            if (got) std::memcpy(in_buffer_, file_ + position_, got);
            position_ += got;
            in_available_ = int32_t(got);
            in_position_ = 0;
        }
        --in_available_;
        return in_buffer_[in_position_++];
    }

    void Refill() {
        while (bit_count_ <= 8) {
            unsigned b = 0;
            if (remaining_ > 0) {
                b = unsigned(ReadByte());
                --remaining_;
            }
            bit_buffer_ = uint16_t(bit_buffer_ | (b << (8 - bit_count_)));
            bit_count_ += 8;
        }
    }
    int Bit() {
        Refill();
        int bit = bit_buffer_ >> 15;
        bit_buffer_ = uint16_t(bit_buffer_ << 1);
        --bit_count_;
        return bit;
    }
    int EightBits() {
        Refill();
        int v = bit_buffer_ >> 8;
        bit_buffer_ = uint16_t(bit_buffer_ << 8);
        bit_count_ -= 8;
        return v;
    }

    int Symbol() {
        int n = tree_.Child(ROOT_NODE);
        while (n < NODE_COUNT) n = tree_.Child(n + Bit());
        int s = n - NODE_COUNT;
        tree_.Update(s);
        return s;
    }
    int Position() {
        int v = EightBits();
        int high = POSITION_TABLES.high[v];
        int bits = POSITION_TABLES.bits[v];
        for (int i = 0; i < bits - 2; ++i) v = v * 2 + Bit();
        return high * 64 + (v & 63);
    }

    const uint8_t* file_ = nullptr;
    size_t file_size_ = 0;
    size_t position_ = 0;
    uint8_t in_buffer_[STREAM_BUFFER_SIZE];
    int32_t in_available_ = 0;
    int32_t in_position_ = 0;
    uint16_t bit_buffer_ = 0;
    unsigned bit_count_ = 0;
    uint32_t remaining_ = 0;
    uint8_t window_[WINDOW_SIZE] = {};
    encoder::CodeTree tree_;
};

}  // namespace reference
