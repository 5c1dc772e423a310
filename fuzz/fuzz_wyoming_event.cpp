// Fuzz target for the Wyoming server's event reader: arbitrary bytes through take_event, whole and
// cut in two at a point the first byte chooses, every event read through the checks of a
// synthesize request, and the bytes as streamed text through stream_cut. Checks that both cuts give the same results,
// that a buffer never shrinks without an answer and never holds an unread header line over the limit, and that the
// error texts are one line. Run-long state: none (the voice list is the built-in voice, made per input).
#include <cstdlib>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "cli/wyoming.hpp"
#include "common.hpp"

namespace {

constexpr std::size_t kMaxInput = 16384;  // bytes

// Feeds bytes to buf and takes every event it then holds: a trace of results, types and errors.
void take(std::string& buf, std::string_view bytes, const vorex::cli::VoiceList& vl, std::string& trace, bool& over) {
    buf.append(bytes);
    while (!over) {
        vorex::cli::WyEvent ev;
        std::string err;
        const std::size_t before = buf.size();
        const vorex::cli::WyRead r = vorex::cli::take_event(buf, ev, err);
        if (r == vorex::cli::WyRead::more) {
            if (buf.find('\n') == std::string::npos && buf.size() > vorex::cli::kMaxHeaderBytes) std::abort();
            return;
        }
        if (r != vorex::cli::WyRead::fatal && buf.size() >= before) std::abort();
        if (r != vorex::cli::WyRead::event && (err.empty() || err.find('\n') != std::string::npos)) std::abort();
        trace += std::to_string(static_cast<int>(r)) + ev.type + err + "\n";
        over = r == vorex::cli::WyRead::fatal;
        if (r == vorex::cli::WyRead::event) {
            if (ev.data.kind != vorex::cli::JsonTree::Kind::object) std::abort();
            (void)vorex::cli::speech_request(vl, ev.data, ev.type == "synthesize");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxInput) return -1;
    const std::string_view in = vorex::fuzz::as_view(data + 1, size - 1);
    vorex::cli::VoiceList vl;
    const auto no_env = [](const char*) -> const char* { return nullptr; };
    if (!vorex::cli::load_voices("", no_env, vorex::Messages{}, vl)) std::abort();
    std::string whole_buf, whole, cut_buf, cut;
    bool over = false;
    take(whole_buf, in, vl, whole, over);
    const std::size_t at = in.empty() ? 0 : data[0] % in.size();
    over = false;
    take(cut_buf, in.substr(0, at), vl, cut, over);
    take(cut_buf, in.substr(at), vl, cut, over);
    if (whole != cut) std::abort();
    if (vorex::cli::stream_cut(in) > in.size()) std::abort();
    return 0;
}
