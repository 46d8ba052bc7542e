// A second decoder for decoder_fuzz to compare against: the entry format
// decoded the plain way, one bit and one tree step at a time, with no fast
// path, over a byte array standing for the installer file. Its streams
// behave as the decoder's do: blocks of at most 16384 bytes, never past the
// stored bytes, the first byte of the last block again when the file has
// ended, zero bits once the stored bytes are used up. Window positions
// 4066..4095 keep what the previous call left, as in the decoder.
#pragma once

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
        ResetTree();
        std::memset(window_, ' ', 4066);
        unsigned write = 4066;
        if (unpacked_size < 0) return r;
        const uint32_t total = uint32_t(unpacked_size);
        int32_t count = 0;
        do {
            int s = Symbol();
            if (s < 256) {
                Put(r, uint8_t(s), total);
                window_[write] = uint8_t(s);
                write = (write + 1) & 0xFFF;
                ++count;
            } else {
                int p = Position();
                int length = s - 253;
                unsigned source = (write - unsigned(p) - 1) & 0xFFF;
                for (int i = 0; i < length; ++i) {
                    uint8_t b = window_[source];
                    Put(r, b, total);
                    window_[write] = b;
                    write = (write + 1) & 0xFFF;
                    source = (source + 1) & 0xFFF;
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
            uint32_t want = remaining_ < 16384 ? remaining_ : 16384;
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

    void ResetTree() {
        for (int n = 0; n < 284; ++n) {
            weight_[n] = 1;
            child_[n] = uint16_t(n + 567);
            parent_[n + 567] = uint16_t(n);
        }
        for (int i = 0, j = 284; j <= 566; i += 2, ++j) {
            child_[j] = uint16_t(i);
            weight_[j] = uint16_t(weight_[i] + weight_[i + 1]);
            parent_[i] = parent_[i + 1] = uint16_t(j);
        }
        weight_[567] = 0xFFFF;
        parent_[566] = 0;
    }
    void Rebuild() {
        int j = 0;
        for (int n = 0; n < 567; ++n) {
            if (child_[n] >= 567) {
                weight_[j] = uint16_t((weight_[n] + 1) / 2);
                child_[j] = child_[n];
                ++j;
            }
        }
        for (int i = 0, k = 284; k <= 566; i += 2, ++k) {
            uint16_t f = uint16_t(weight_[i] + weight_[i + 1]);
            int at = k - 1;
            while (f < weight_[at]) --at;
            ++at;
            for (int m = k; m > at; --m) {
                weight_[m] = weight_[m - 1];
                child_[m] = child_[m - 1];
            }
            weight_[at] = f;
            child_[at] = uint16_t(i);
        }
        for (int n = 0; n < 567; ++n) {
            int c = child_[n];
            if (c >= 567) {
                parent_[c] = uint16_t(n);
            } else {
                parent_[c] = parent_[c + 1] = uint16_t(n);
            }
        }
    }
    void Update(int s) {
        if (weight_[566] == 0x8000) Rebuild();
        int n = parent_[567 + s];
        do {
            uint16_t k = uint16_t(weight_[n] + 1);
            weight_[n] = k;
            if (k > weight_[n + 1]) {
                int m = n + 1;
                while (k > weight_[m + 1]) ++m;
                weight_[n] = weight_[m];
                weight_[m] = k;
                int a = child_[n], b = child_[m];
                child_[m] = uint16_t(a);
                child_[n] = uint16_t(b);
                parent_[a] = uint16_t(m);
                if (a < 567) parent_[a + 1] = uint16_t(m);
                parent_[b] = uint16_t(n);
                if (b < 567) parent_[b + 1] = uint16_t(n);
                n = m;
            }
            n = parent_[n];
        } while (n != 0);
    }
    int Symbol() {
        int n = child_[566];
        while (n < 567) n = child_[n + Bit()];
        int s = n - 567;
        Update(s);
        return s;
    }
    // The six ranges of the position tables: first index, upper values,
    // code length.
    static void PositionCode(int v, int* high, int* bits) {
        static const int starts[] = {0x00, 0x20, 0x50, 0x90, 0xC0, 0xF0, 0x100};
        static const int firsts[] = {0, 1, 4, 12, 24, 48};
        static const int per[] = {32, 16, 8, 4, 2, 1};
        for (int r = 0; r < 6; ++r) {
            if (v < starts[r + 1]) {
                *high = firsts[r] + (v - starts[r]) / per[r];
                *bits = r + 3;
                return;
            }
        }
    }
    int Position() {
        int v = EightBits();
        int high, bits;
        PositionCode(v, &high, &bits);
        for (int i = 0; i < bits - 2; ++i) v = v * 2 + Bit();
        return high * 64 + (v & 63);
    }

    const uint8_t* file_ = nullptr;
    size_t file_size_ = 0;
    size_t position_ = 0;
    uint8_t in_buffer_[16384];
    int32_t in_available_ = 0;
    int32_t in_position_ = 0;
    uint16_t bit_buffer_ = 0;
    unsigned bit_count_ = 0;
    uint32_t remaining_ = 0;
    uint8_t window_[4096] = {};
    uint16_t weight_[568];
    uint16_t child_[567];
    uint16_t parent_[851];
};

}  // namespace reference
