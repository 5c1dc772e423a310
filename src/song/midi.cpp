// Standard MIDI file reader: chunks, then each track's events with their delta times. Running
// status is kept across meta and system-exclusive events, as real files expect; a note-on with
// velocity 0 is a note-off; notes still sounding at the end of their track end there.
// No run-long state: every read works on its own cursor and result.
#include "song/midi.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>

namespace vorex::song {
namespace {

constexpr const char* kErrNotMidi = "no es un archivo MIDI (falta la cabecera MThd)";
constexpr const char* kErrShort = "archivo MIDI truncado";
constexpr const char* kErrFormat = "formato MIDI %d desconocido (se esperaba 0, 1 o 2)";
constexpr const char* kErrDivision = "división de tiempo 0 en la cabecera MIDI";
constexpr const char* kErrChunk = "un bloque dice medir %u bytes, pero el archivo termina antes (byte %zu)";
constexpr const char* kErrTracks = "la cabecera anuncia %d pistas y el archivo trae %d";
constexpr const char* kErrTooManyTracks = "demasiadas pistas (%d; el máximo es %d)";
constexpr const char* kErrTempo0 = "tempo 0 en la pista %d";
constexpr const char* kErrTempoLen = "cambio de tempo mal formado en la pista %d";
constexpr const char* kErrVlq = "número de longitud variable mal formado en la pista %d";
constexpr const char* kErrPastEnd = "un evento de la pista %d pasa del final de la pista";
constexpr const char* kErrStatus = "byte de datos sin estado previo en la pista %d";
constexpr const char* kErrBadStatus = "evento 0x%02X no válido en la pista %d";
constexpr const char* kErrNotes = "demasiadas notas (más de %zu)";
constexpr const char* kErrEvents = "demasiados eventos (más de %zu)";
constexpr const char* kWarnFormat2 = "archivo MIDI de formato 2: solo se lee la primera pista";

constexpr int kDrumChan = 9;                   // MIDI channel 10, counted from 0
constexpr std::uint32_t kDefaultUsq = 500000;  // 120 bpm

template <class... A>
std::string fmt(const char* f, A... a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a...);
    return buf;
}

std::uint32_t be32(std::string_view b, std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 3]));
}
int be16(std::string_view b, std::size_t i) {
    return static_cast<unsigned char>(b[i]) << 8 | static_cast<unsigned char>(b[i + 1]);
}

// A track's bytes and the reading position in them.
struct Cursor {
    std::string_view b;
    std::size_t i = 0;
    bool left(std::size_t n) const { return b.size() - i >= n; }
    int byte() { return static_cast<unsigned char>(b[i++]); }
};

// A variable-length quantity: at most 4 bytes; nullopt when it runs past the track or is longer.
std::optional<std::uint32_t> vlq(Cursor& c) {
    std::uint32_t v = 0;
    for (int n = 0; n < 4; ++n) {
        if (!c.left(1)) return std::nullopt;
        const int x = c.byte();
        v = v << 7 | static_cast<std::uint32_t>(x & 0x7F);
        if (!(x & 0x80)) return v;
    }
    return std::nullopt;
}

// Notes sounding on a track: by channel and key, the ticks and velocities of their note-ons, oldest
// first (a note-off ends the oldest).
struct Open {
    std::int64_t on;
    int vel;
};
using Sounding = std::map<int, std::deque<Open>>;

struct TrackRead {
    MidiFile& m;
    int trk;
    std::size_t& events;
    Sounding sounding;
    std::int64_t tick = 0;
    std::string error;
};

bool note_end(TrackRead& r, int chan, int key) {
    auto it = r.sounding.find(chan << 8 | key);
    if (it == r.sounding.end() || it->second.empty()) return true;  // a stray note-off
    const Open o = it->second.front();
    it->second.pop_front();
    if (r.tick == o.on && chan != kDrumChan) return true;  // no length: nothing to hear
    if (r.m.notes.size() >= kMidiMaxNotes) {
        r.error = fmt(kErrNotes, kMidiMaxNotes);
        return false;
    }
    r.m.notes.push_back({o.on, r.tick, r.trk, chan, key, o.vel});
    return true;
}

// One channel message of status st whose data bytes follow in c.
bool channel_msg(TrackRead& r, Cursor& c, int st) {
    const int kind = st & 0xF0, chan = st & 0x0F;
    const std::size_t ndata = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (!c.left(ndata)) {
        r.error = fmt(kErrPastEnd, r.trk + 1);
        return false;
    }
    const int a = c.byte() & 0x7F;
    const int b = ndata == 2 ? c.byte() & 0x7F : 0;
    if (kind == 0x90 && b > 0) {
        r.sounding[chan << 8 | a].push_back({r.tick, b});
        return true;
    }
    if (kind == 0x80 || kind == 0x90) return note_end(r, chan, a);
    if (kind == 0xC0) r.m.programs.push_back({r.tick, r.trk, chan, a});
    return true;
}

// One meta event (after 0xFF); sets done at the end of the track.
bool meta(TrackRead& r, Cursor& c, bool& done) {
    if (!c.left(1)) {
        r.error = fmt(kErrPastEnd, r.trk + 1);
        return false;
    }
    const int type = c.byte();
    const std::optional<std::uint32_t> len = vlq(c);
    if (!len || !c.left(*len)) {
        r.error = fmt(len ? kErrPastEnd : kErrVlq, r.trk + 1);
        return false;
    }
    const std::string_view data = c.b.substr(c.i, *len);
    c.i += *len;
    if (type == 0x2F) done = true;
    if (type == 0x51) {
        if (*len != 3) {
            r.error = fmt(kErrTempoLen, r.trk + 1);
            return false;
        }
        const std::uint32_t usq = static_cast<std::uint32_t>(static_cast<unsigned char>(data[0])) << 16 |
                                  static_cast<std::uint32_t>(static_cast<unsigned char>(data[1])) << 8 |
                                  static_cast<std::uint32_t>(static_cast<unsigned char>(data[2]));
        if (usq == 0) {
            r.error = fmt(kErrTempo0, r.trk + 1);
            return false;
        }
        r.m.tempos.push_back({r.tick, usq});
    }
    if (type == 0x01 || type == 0x03 || type == 0x05) r.m.texts.push_back({r.tick, r.trk, type, std::string(data)});
    return true;
}

// Reads one track chunk's events into m.
bool read_track(MidiFile& m, std::string_view body, int trk, std::size_t& events, std::string& error) {
    TrackRead r{m, trk, events, {}, 0, {}};
    Cursor c{body};
    int running = 0;
    bool done = false;
    while (!done && c.left(1)) {
        if (++events > kMidiMaxEvents) {
            error = fmt(kErrEvents, kMidiMaxEvents);
            return false;
        }
        const std::optional<std::uint32_t> delta = vlq(c);
        if (!delta || !c.left(1)) {
            error = fmt(delta ? kErrPastEnd : kErrVlq, trk + 1);
            return false;
        }
        r.tick += *delta;
        int st = static_cast<unsigned char>(c.b[c.i]);
        if (st < 0x80) {
            if (running == 0) {
                error = fmt(kErrStatus, trk + 1);
                return false;
            }
            st = running;
        } else {
            ++c.i;
        }
        bool ok = true;
        if (st == 0xFF) {
            ok = meta(r, c, done);
        } else if (st == 0xF0 || st == 0xF7) {  // system exclusive: skipped, running status kept
            const std::optional<std::uint32_t> len = vlq(c);
            ok = len && c.left(*len);
            if (ok) c.i += *len;
            else r.error = fmt(len ? kErrPastEnd : kErrVlq, trk + 1);
        } else if (st >= 0xF0) {
            error = fmt(kErrBadStatus, st, trk + 1);
            return false;
        } else {
            running = st;
            ok = channel_msg(r, c, st);
        }
        if (!ok) {
            error = r.error;
            return false;
        }
    }
    for (auto& [ck, q] : r.sounding)  // notes still sounding end with their track
        while (!q.empty())
            if (!note_end(r, ck >> 8, ck & 0xFF)) {
                error = r.error;
                return false;
            }
    return true;
}

// The MThd chunk and what follows it inside a RIFF RMID wrapper; the bytes unchanged otherwise.
std::string_view unwrap(std::string_view b) {
    if (b.size() >= 20 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "RMID") {
        const std::size_t at = b.find("MThd", 12);
        if (at != std::string_view::npos) return b.substr(at);
    }
    return b;
}

bool read_header(MidiFile& m, std::string_view b, int& declared, std::size_t& pos, std::string& error) {
    if (b.size() < 8 || b.substr(0, 4) != "MThd") {
        error = kErrNotMidi;
        return false;
    }
    const std::uint32_t hlen = be32(b, 4);
    if (hlen < 6 || b.size() - 8 < hlen) {
        error = kErrShort;
        return false;
    }
    m.format = be16(b, 8);
    declared = be16(b, 10);
    const int div = be16(b, 12);
    if (m.format > 2) {
        error = fmt(kErrFormat, m.format);
        return false;
    }
    if (declared > kMidiMaxTracks) {
        error = fmt(kErrTooManyTracks, declared, kMidiMaxTracks);
        return false;
    }
    if (div & 0x8000) {  // SMPTE: negative frames per second, then ticks per frame
        const int fps = 256 - (div >> 8);
        const double rate = fps == 29 ? 29.97 : fps;
        m.smpte_tps = rate * (div & 0xFF);
    } else {
        m.tpq = div;
    }
    if (m.tpq == 0 && m.smpte_tps <= 0) {
        error = kErrDivision;
        return false;
    }
    pos = 8 + hlen;
    return true;
}

}  // namespace

bool looks_midi(std::string_view bytes) {
    return bytes.substr(0, 4) == "MThd" ||
           (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "RMID");
}

std::optional<MidiFile> read_midi(std::string_view bytes, std::string& error) {
    const std::string_view b = unwrap(bytes);
    MidiFile m;
    int declared = 0;
    std::size_t pos = 0;
    if (!read_header(m, b, declared, pos, error)) return std::nullopt;
    const int wanted = m.format == 2 ? std::min(declared, 1) : declared;
    if (m.format == 2 && declared > 1) m.warnings.push_back(kWarnFormat2);
    std::size_t events = 0;
    while (m.tracks < wanted && b.size() - pos >= 8) {
        const std::uint32_t len = be32(b, pos + 4);
        if (b.size() - pos - 8 < len) {
            error = fmt(kErrChunk, len, pos);
            return std::nullopt;
        }
        const std::string_view body = b.substr(pos + 8, len);
        if (b.substr(pos, 4) == "MTrk") {
            if (!read_track(m, body, m.tracks, events, error)) return std::nullopt;
            ++m.tracks;
        }
        pos += 8 + std::size_t{len};
    }
    if (m.tracks < wanted) {
        error = fmt(kErrTracks, declared, m.tracks);
        return std::nullopt;
    }
    std::stable_sort(m.tempos.begin(), m.tempos.end(),
                     [](const MidiTempo& x, const MidiTempo& y) { return x.tick < y.tick; });
    // The seconds at each change, each segment of constant tempo timed from its own start.
    double secs = 0;
    std::int64_t at = 0;
    std::uint32_t usq = kDefaultUsq;
    for (const MidiTempo& tc : m.tempos) {
        if (m.tpq > 0) secs += static_cast<double>(tc.tick - at) * usq / (1e6 * m.tpq);
        m.tempo_secs.push_back(secs);
        at = tc.tick;
        usq = tc.usq;
    }
    return m;
}

double midi_seconds(const MidiFile& m, std::int64_t t) {
    if (m.tpq == 0) return static_cast<double>(t) / m.smpte_tps;
    // The last change at or before t (the default tempo before the first), then the ticks since.
    const auto it = std::upper_bound(m.tempos.begin(), m.tempos.end(), t,
                                     [](std::int64_t x, const MidiTempo& tc) { return x < tc.tick; });
    if (it == m.tempos.begin()) return static_cast<double>(t) * kDefaultUsq / (1e6 * m.tpq);
    const std::size_t k = static_cast<std::size_t>(it - m.tempos.begin()) - 1;
    return m.tempo_secs[k] + static_cast<double>(t - m.tempos[k].tick) * m.tempos[k].usq / (1e6 * m.tpq);
}

}  // namespace vorex::song
