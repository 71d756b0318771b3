#include "SoundWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace assets {

namespace {

void putLittle(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The tone sounding at `second` into the sound: the list is played in equal parts.
double toneAt(const Sound& sound, double second)
{
    size_t part = static_cast<size_t>(second / sound.seconds * double(sound.tones.size()));
    return sound.tones[std::min(part, sound.tones.size() - 1)];
}

// Most significant bit first, as MPEG audio is read.
class BitWriter
{
public:
    explicit BitWriter(std::string& out) : m_out(out) {}
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_used == 0)
                m_out += '\0';
            if ((value >> i) & 1)
                m_out.back() = static_cast<char>(m_out.back() | (0x80 >> m_used));
            m_used = (m_used + 1) % 8;
        }
    }

private:
    std::string& m_out;
    int m_used = 0;
};

constexpr int kMp3Rate = 48000;
constexpr int kMp3FrameBytes = 192; // 144 * 64000 / 48000, no padding ever needed
constexpr int kSamplesPerFrame = 1152;
constexpr int kLinesPerGranule = 576;
// Spectral lines are dequantised as 2^((gain - 210) / 4); this gives a quiet tone.
constexpr int kGlobalGain = 201;

// Huffman data of one granule in count1 table B: quadruples of lines coded as four
// inverted bits, then a sign bit per non-zero line. All lines before `line` are zero.
int granuleBits(int line)
{
    return 4 * (line / 4 + 1) + 1;
}

void putGranuleData(BitWriter& bits, int line)
{
    for (int quad = 0; quad < line / 4; ++quad)
        bits.put(0xf, 4);
    bits.put(15 - (8 >> (line % 4)), 4);
    bits.put(0, 1); // positive
}

void putGranuleSideInfo(BitWriter& bits, int line)
{
    bits.put(static_cast<uint32_t>(granuleBits(line)), 12); // part2_3_length (no scale factors)
    bits.put(0, 9);                                         // big_values: everything is count1
    bits.put(kGlobalGain, 8);
    bits.put(0, 4);  // scalefac_compress: no scale factor bits
    bits.put(0, 1);  // long blocks
    bits.put(0, 15); // table_select x3
    bits.put(0, 4);  // region0_count
    bits.put(0, 3);  // region1_count
    bits.put(0, 1);  // preflag
    bits.put(0, 1);  // scalefac_scale
    bits.put(1, 1);  // count1table_select: table B
}

} // namespace

std::string wavBytes(const Sound& sound)
{
    constexpr uint32_t kRate = 22050;
    constexpr double kFade = 0.005;
    uint32_t samples = static_cast<uint32_t>(std::lround(sound.seconds * kRate));
    std::string out = "RIFF";
    putLittle(out, 36 + samples * 2, 4);
    out += "WAVEfmt ";
    putLittle(out, 16, 4); // fmt chunk size
    putLittle(out, 1, 2);  // PCM
    putLittle(out, 1, 2);  // mono
    putLittle(out, kRate, 4);
    putLittle(out, kRate * 2, 4); // bytes per second
    putLittle(out, 2, 2);         // bytes per frame
    putLittle(out, 16, 2);        // bits per sample
    out += "data";
    putLittle(out, samples * 2, 4);
    double phase = 0;
    for (uint32_t i = 0; i < samples; ++i) {
        double t = double(i) / kRate;
        double envelope = std::min({1.0, t / kFade, (sound.seconds - t) / kFade});
        phase += 2 * std::numbers::pi * toneAt(sound, t) / kRate;
        auto value = static_cast<int16_t>(std::lround(0.3 * 32767 * envelope * std::sin(phase)));
        putLittle(out, static_cast<uint16_t>(value), 2);
    }
    return out;
}

std::string mp3Bytes(const Sound& sound)
{
    int frames = static_cast<int>(std::ceil(sound.seconds * kMp3Rate / kSamplesPerFrame));
    std::string out;
    for (int frame = 0; frame < frames; ++frame) {
        double second = double(frame) * kSamplesPerFrame / kMp3Rate;
        double lineWidth = double(kMp3Rate) / 2 / kLinesPerGranule;
        int line = std::clamp(static_cast<int>(toneAt(sound, second) / lineWidth), 0, kLinesPerGranule - 1);
        size_t start = out.size();
        out += "\xff\xfb\x54\xc0"; // sync, MPEG-1 Layer III, no CRC, 64 kbit/s, 48 kHz, mono
        BitWriter bits(out);
        bits.put(0, 9); // main_data_begin: the data is in this frame
        bits.put(0, 5); // private bits
        bits.put(0, 4); // scfsi
        putGranuleSideInfo(bits, line);
        putGranuleSideInfo(bits, line);
        putGranuleData(bits, line);
        putGranuleData(bits, line);
        out.resize(start + kMp3FrameBytes, '\0');
    }
    return out;
}

} // namespace assets
