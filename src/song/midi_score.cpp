// A read MIDI file as a score: one part per track and channel, times from the tempo map, and the
// karaoke lyrics (lyric events, else the text events of the track that holds most) matched by
// time to the notes of the melody part. Karaoke "@" lines become header comments; "/" and "\"
// start a line; spaces before or after a syllable bound its word. Texts are UTF-8, or Latin-1 when
// they are not valid UTF-8. No run-long state.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>

#include "song/import.hpp"
#include "song/midi.hpp"

namespace vorex::song {
namespace {

constexpr const char* kErrNoTrack = "la pista %d no tiene notas que cantar";
constexpr const char* kWarnLost = "%d sílaba(s) sin nota a su tiempo (no se cantan)";
constexpr int kDrumChan = 9;
constexpr double kDrumMin = 0.2;      // seconds a drum hit lasts at least (files often give 0)
constexpr std::size_t kMinTexts = 2;  // text events that make a track of lyrics

template <class... A>
std::string fmt(const char* f, A... a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a...);
    return buf;
}

struct RawSyl {
    std::int64_t tick = 0;
    std::string text;    // UTF-8, cleaned
    bool start = false;  // starts a word
    bool line = false;   // starts a line
    bool end = false;    // ends its word
};

// The lyric events: all lyric (5) events, else the text (1) events of the track with the most
// (the karaoke "@" lines aside, which go to comments). Raw bytes.
std::vector<const MidiText*> lyric_events(const MidiFile& m, std::vector<const MidiText*>& at_lines) {
    std::vector<const MidiText*> lyr;
    std::map<int, std::vector<const MidiText*>> texts;
    for (const MidiText& t : m.texts) {
        if (t.type == 5) lyr.push_back(&t);
        if (t.type == 1 && !t.text.empty() && t.text[0] == '@') at_lines.push_back(&t);
        else if (t.type == 1) texts[t.track].push_back(&t);
    }
    if (!lyr.empty()) return lyr;
    std::vector<const MidiText*>* best = nullptr;
    for (auto& [trk, v] : texts)
        if (!best || v.size() > best->size()) best = &v;
    return best && best->size() >= kMinTexts ? *best : std::vector<const MidiText*>{};
}

// Splits the event texts into syllables with their word and line bounds.
std::vector<RawSyl> syllables(const std::vector<const MidiText*>& evs, bool utf8) {
    std::vector<RawSyl> out;
    bool start = true, line = true;  // carried to the next syllable
    for (const MidiText* e : evs) {
        const std::string t = utf8 ? e->text : latin1_to_utf8(e->text);
        std::size_t a = 0, b = t.size();
        for (; a < b && (t[a] == ' ' || t[a] == '/' || t[a] == '\\' || t[a] == '\r' || t[a] == '\n'); ++a) {
            start = true;
            if (t[a] != ' ') line = true;
        }
        bool end = false, next_line = false, cont = false;
        for (; b > a && (t[b - 1] == ' ' || t[b - 1] == '/' || t[b - 1] == '\\' || t[b - 1] == '\r' ||
                         t[b - 1] == '\n' || t[b - 1] == '-');
             --b) {
            if (t[b - 1] == '-') cont = true;
            else end = true;
            if (t[b - 1] != ' ' && t[b - 1] != '-') next_line = true;
        }
        const std::string syl = clean_syl(std::string_view(t).substr(a, b - a));
        if (syl.empty()) {  // a bare space or line mark: a bound for the next syllable
            if (end) start = true;
            line = line || next_line;
            continue;
        }
        out.push_back({e->tick, syl, start, line, end && !cont});
        start = end && !cont;
        line = next_line;
    }
    return out;
}

Syl place(const std::vector<RawSyl>& s, std::size_t i) {
    const bool starts = s[i].start || i == 0;
    const bool ends = i + 1 == s.size() || s[i + 1].start;
    return starts ? (ends ? Syl::single : Syl::begin) : (ends ? Syl::end : Syl::middle);
}

// Per part (track and channel): its notes' indices in m.notes, sorted by note-on.
struct PartNotes {
    int track = 0, chan = 0;
    std::vector<std::size_t> idx;
};

std::vector<PartNotes> split_parts(const MidiFile& m) {
    std::vector<PartNotes> parts;
    std::map<int, std::size_t> at;  // track << 4 | chan -> index in parts
    for (std::size_t i = 0; i < m.notes.size(); ++i) {
        const MidiNote& n = m.notes[i];
        const auto [it, fresh] = at.try_emplace(n.track << 4 | n.chan, parts.size());
        if (fresh) parts.push_back({n.track, n.chan, {}});
        parts[it->second].idx.push_back(i);
    }
    std::sort(parts.begin(), parts.end(), [](const PartNotes& a, const PartNotes& b) {
        return a.track < b.track || (a.track == b.track && a.chan < b.chan);
    });
    for (PartNotes& p : parts)
        std::stable_sort(p.idx.begin(), p.idx.end(),
                         [&](std::size_t a, std::size_t b) { return m.notes[a].on < m.notes[b].on; });
    return parts;
}

// Syllables that have a note of the part starting within tol ticks.
int hits(const MidiFile& m, const PartNotes& p, const std::vector<RawSyl>& syl, std::int64_t tol) {
    int n = 0;
    for (const RawSyl& s : syl) {
        const auto it = std::lower_bound(p.idx.begin(), p.idx.end(), s.tick - tol,
                                         [&](std::size_t i, std::int64_t t) { return m.notes[i].on < t; });
        n += it != p.idx.end() && m.notes[*it].on <= s.tick + tol ? 1 : 0;
    }
    return n;
}

// Gives each syllable the first free note of the part from its time (less tol) that starts
// before the next syllable (less tol); syl_of[i] is the syllable on note i of m.notes, or -1.
int match(const MidiFile& m, const PartNotes& p, const std::vector<RawSyl>& syl, std::int64_t tol,
          std::vector<int>& syl_of) {
    int lost = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < syl.size(); ++i) {
        const std::int64_t t = syl[i].tick;
        const std::int64_t limit = i + 1 < syl.size() ? std::max(t + tol + 1, syl[i + 1].tick - tol)
                                                      : std::numeric_limits<std::int64_t>::max();
        while (j < p.idx.size() && m.notes[p.idx[j]].on < t - tol) ++j;
        if (j < p.idx.size() && m.notes[p.idx[j]].on < limit) {
            syl_of[p.idx[j++]] = static_cast<int>(i);
        } else {
            ++lost;
        }
    }
    return lost;
}

int program_of(const MidiFile& m, int track, int chan) {
    for (const MidiProgram& pr : m.programs)
        if (pr.track == track && pr.chan == chan) return pr.program;
    for (const MidiProgram& pr : m.programs)
        if (pr.chan == chan) return pr.program;
    return 0;
}

std::string track_name(const MidiFile& m, int track) {
    for (const MidiText& t : m.texts)
        if (t.type == 3 && t.track == track) return to_utf8(t.text);
    return "";
}

// Marks the sung notes of the melody part: the syllabled ones, and the notes that follow one
// legato (starting by its end, after its start) as its melisma.
void mark_sung(const MidiFile& m, const PartNotes& p, const std::vector<int>& syl_of, std::int64_t tol,
               std::vector<int>& sung) {
    std::int64_t last_on = -1, last_off = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i : p.idx) {
        const MidiNote& n = m.notes[i];
        if (syl_of[i] >= 0) {
            sung[i] = 1;
        } else if (last_on >= 0 && n.on > last_on && n.on <= last_off + tol) {
            sung[i] = 2;  // melisma
        } else {
            if (n.on > last_on) last_on = -1;
            continue;
        }
        last_on = n.on;
        last_off = n.off;
    }
}

}  // namespace

std::optional<Score> midi_score(const MidiFile& m, const std::string& name, const ImportOptions& opt,
                                std::string& error) {
    Score sc;
    sc.source = name;
    sc.kind = m.tpq > 0 ? fmt("MIDI formato %d, %d pistas, %d ticks por negra", m.format, m.tracks, m.tpq)
                        : fmt("MIDI formato %d, %d pistas, tiempo SMPTE", m.format, m.tracks);
    sc.warnings = m.warnings;
    sc.title = track_name(m, 0);
    sc.quarter = m.tpq > 0 && !m.tempos.empty() && m.tempos[0].tick == 0 ? m.tempos[0].usq / 1e6 : 0.5;
    const std::vector<PartNotes> parts = split_parts(m);
    std::vector<const MidiText*> at_lines;
    const std::vector<const MidiText*> evs = lyric_events(m, at_lines);
    std::string all;
    for (const MidiText* t : evs) all += t->text;
    for (const MidiText* t : at_lines) all += t->text;
    const bool utf8 = to_utf8(all) == all;
    for (const MidiText* t : at_lines) {
        const std::string line = utf8 ? t->text : latin1_to_utf8(t->text);
        if (line.size() > 2 && line[1] == 'T' && sc.title == track_name(m, 0)) sc.title = line.substr(2);
        sc.comments.push_back(line);
    }
    const std::vector<RawSyl> syl = syllables(evs, utf8);
    const std::int64_t tol = m.tpq > 0 ? std::max(1, m.tpq / 8) : static_cast<std::int64_t>(m.smpte_tps * 0.03) + 1;
    int melody = -1, best = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (parts[p].chan == kDrumChan || (opt.track > 0 && parts[p].track != opt.track - 1)) continue;
        const int h = syl.empty() ? 0 : hits(m, parts[p], syl, tol);
        if (melody < 0 || h > best) melody = static_cast<int>(p), best = h;
    }
    if (opt.track > 0 && melody < 0) {
        error = fmt(kErrNoTrack, opt.track);
        return std::nullopt;
    }
    std::vector<int> syl_of(m.notes.size(), -1), sung(m.notes.size(), 0);
    if (!syl.empty() && melody >= 0) {
        const PartNotes& mp = parts[static_cast<std::size_t>(melody)];
        if (const int lost = match(m, mp, syl, tol, syl_of)) sc.warnings.push_back(fmt(kWarnLost, lost));
        mark_sung(m, mp, syl_of, tol, sung);
        sc.comments.push_back(
            fmt("Letra: %zu sílabas, cantadas sobre las notas de la pista %d", syl.size(), mp.track + 1));
    }
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const PartNotes& pn = parts[p];
        std::string pname = track_name(m, pn.track);
        if (pname.empty()) pname = pn.chan == kDrumChan ? std::string("batería") : fmt("pista %d", pn.track + 1);
        sc.parts.push_back(
            {pname, program_of(m, pn.track, pn.chan), pn.chan == kDrumChan, static_cast<int>(pn.idx.size())});
        for (std::size_t i : pn.idx) {
            const MidiNote& n = m.notes[i];
            ScoreNote sn;
            sn.start = midi_seconds(m, n.on);
            sn.end = midi_seconds(m, n.off);
            if (pn.chan == kDrumChan) sn.end = std::max(sn.end, sn.start + kDrumMin);
            sn.key = n.key;
            sn.vel = n.vel;
            sn.part = static_cast<int>(p);
            sn.sung = sung[i] != 0;
            if (syl_of[i] >= 0) {
                const std::size_t k = static_cast<std::size_t>(syl_of[i]);
                sn.syl = syl[k].text;
                sn.pos = place(syl, k);
                sn.line = syl[k].line;
            }
            sc.notes.push_back(std::move(sn));
        }
    }
    return sc;
}

}  // namespace vorex::song
