// Small Standard MIDI files built in code for the tests: variable-length numbers, events, track
// chunks and the header, as raw bytes.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

namespace vorex::test {

inline std::string vlq(std::uint32_t n) {
    std::string out(1, static_cast<char>(n & 0x7F));
    for (n >>= 7; n; n >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (n & 0x7F)));
    return out;
}

inline std::string be(std::uint32_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return out;
}

// Raw bytes after a delta time.
inline std::string ev(std::uint32_t delta, std::initializer_list<int> bytes) {
    std::string out = vlq(delta);
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

inline std::string meta(std::uint32_t delta, int type, const std::string& data) {
    return vlq(delta) + "\xFF" + std::string(1, static_cast<char>(type)) +
           vlq(static_cast<std::uint32_t>(data.size())) + data;
}
inline std::string tempo(std::uint32_t delta, std::uint32_t usq) { return meta(delta, 0x51, be(usq, 3)); }
inline std::string end_of_track() { return meta(0, 0x2F, ""); }

// A track chunk of the events, closed by an end-of-track event.
inline std::string track(const std::string& events) {
    const std::string body = events + end_of_track();
    return "MTrk" + be(static_cast<std::uint32_t>(body.size()), 4) + body;
}

inline std::string header(int format, int ntracks, int division) {
    return "MThd" + be(6, 4) + be(static_cast<std::uint32_t>(format), 2) + be(static_cast<std::uint32_t>(ntracks), 2) +
           be(static_cast<std::uint32_t>(division), 2);
}

// A note of len ticks after delta ticks, on channel chan (0..15).
inline std::string note(std::uint32_t delta, int chan, int key, std::uint32_t len, int vel = 100) {
    return ev(delta, {0x90 | chan, key, vel}) + ev(len, {0x80 | chan, key, 0});
}

}  // namespace vorex::test
