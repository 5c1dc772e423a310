// Fuzz target for the SSML reader: arbitrary bytes as a document, then the say-as readers on the
// same bytes. Besides the sanitizers it checks what the items promise (lengths and prosody in
// range), so a reader that lets a value through unchecked fails here. Each input gets fresh state.
#include <cstdlib>

#include "common.hpp"
#include "text/ssml.hpp"

namespace {
constexpr std::size_t kMaxInput = 8192;  // bytes
constexpr const char* kInterpret[] = {"characters", "digits", "cardinal", "ordinal", "date", "time", "telephone"};
constexpr const char* kFormats[] = {"", "dmy", "mdy", "ymd", "my", "y", "dd"};

bool in_range(const vorex::text::SsmlItem& it) {
    using vorex::text::SsmlKind;
    const auto& p = it.prosody;
    if (it.kind == SsmlKind::pause) return it.ms >= 0 && it.ms <= vorex::text::kMaxBreakMs;
    if (it.kind != SsmlKind::speech) return true;
    return p.rate >= 0.25 && p.rate <= 4 && p.pitch >= 0.25 && p.pitch <= 4 && p.volume_db >= -40 &&
           p.volume_db <= 20 && p.pitch_hz >= -200 && p.pitch_hz <= 400 && (!it.text.empty() || !it.ipa.empty());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorex;
    if (size > kMaxInput) return -1;
    const std::string_view doc = fuzz::as_view(data, size);
    const auto items = text::parse_ssml(doc, text::SsmlPauses{}, Messages{});
    if (items)
        for (const text::SsmlItem& it : *items)
            if (!in_range(it)) std::abort();
    if (size > 0) {
        const std::size_t k = data[0] % std::size(kInterpret);
        if (!text::say_as(doc.substr(1), kInterpret[k], kFormats[data[0] / 16 % std::size(kFormats)])) std::abort();
    }
    return 0;
}
