// Fuzz target for the speech-dispatcher module's command reader: arbitrary bytes cut into lines
// through sd_read_line, each command answered as the module answers it (SET applied to settings,
// LIST VOICES, CHAR and KEY named, SPEAK's text read without its tags). Checks that every reply is
// whole lines beginning with a protocol code, that a voice choice stays in the list, and that the
// audio of any bytes reads back from its escaped event. The same bytes are also read as the
// module's configuration file. Run-long state: none (all pure functions).
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/sd_module.hpp"
#include "cli/sd_names.hpp"
#include "cli/sd_protocol.hpp"
#include "common.hpp"

namespace {

constexpr std::size_t kMaxInput = 8192;  // bytes

bool whole_reply(const std::string& r) {
    if (r.empty()) return true;
    if (r.back() != '\n' || r[0] < '2' || r[0] > '4') return false;
    for (std::size_t at = 0; at < r.size(); at = r.find('\n', at) + 1)
        if (r.size() - at < 4 || r[at] < '2' || r[at] > '4' || (r[at + 3] != ' ' && r[at + 3] != '-')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return -1;
    namespace vc = vorex::cli;
    const std::string_view in = vorex::fuzz::as_view(data, size);
    const std::vector<vc::SdVoice> voices = {{"default", false, 118}, {"aguda", true, 215}};
    const std::vector<std::string> names = {"default", "aguda"};
    vc::SdReader r;
    vc::SdSettings s;
    for (std::size_t at = 0; at < in.size();) {
        const std::size_t nl = std::min(in.find('\n', at), in.size());
        const vc::SdInput cmd = vc::sd_read_line(r, in.substr(at, nl - at));
        at = nl + 1;
        if (cmd.kind == vc::SdInput::Kind::opened && !whole_reply(vc::sd_opened_reply(cmd.cmd))) std::abort();
        if (cmd.kind != vc::SdInput::Kind::command) continue;
        const int code = cmd.cmd == vc::SdCmd::set ? vc::sd_apply_set(s, cmd.data, names) : 203;
        if (code != 203 && code != 302 && code != 303) std::abort();
        if (!whole_reply(vc::sd_reply(cmd, code, vc::sd_audio_ok(cmd.data), voices))) std::abort();
        if (s.rate < -100 || s.rate > 100 || s.volume < -100 || s.volume > 100) std::abort();
        if (vc::sd_pick_voice(s, voices) >= voices.size()) std::abort();
        if (cmd.cmd == vc::SdCmd::char_) (void)vc::sd_char_name(cmd.data);
        if (cmd.cmd == vc::SdCmd::key) (void)vc::sd_key_name(cmd.data);
        if (cmd.cmd == vc::SdCmd::speak) (void)vc::sd_plain_text(cmd.data);
    }
    vc::SdConfig cfg;
    vc::read_sd_config_text(in, "vorex.conf", cfg, vorex::Messages{});
    std::vector<std::int16_t> pcm(size / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8));
    const std::string ev = vc::sd_audio_event(pcm, 22050);
    const std::size_t start = ev.find('\0') + 1, end = ev.size() - std::string_view("\n705 AUDIO\n").size();
    const std::string_view escaped = std::string_view(ev).substr(start, end - start);
    if (escaped.find('\n') != std::string_view::npos || vc::sd_unescape_audio(escaped) != pcm) std::abort();
    return 0;
}
