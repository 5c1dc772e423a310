// Fuzz target for the lyric mappers. The first input byte chooses the mapper (language split, IPA
// to segments and their plan, IPA to letters, Spanish spelling) and, for IPA, the language whose
// rules apply; the rest is the text. No outside program can start: PATH is an empty directory.
// Each input gets fresh state.
#include <cstdlib>

#include "common.hpp"
#include "config/voice.hpp"
#include "prosody/planner.hpp"
#include "song/lyrics.hpp"

namespace {
constexpr std::size_t kMaxInput = 8192;  // bytes
constexpr const char* kLangs[] = {"es", "en", "ru", "de", "fr", "it", "pt", "ru-lv"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PATH", vorex::fuzz::empty_path_dir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorex;
    if (size < 1 || size > kMaxInput) return -1;
    song::LyricState st;
    const unsigned sel = data[0];
    const std::string_view text = fuzz::as_view(data + 1, size - 1);
    switch (sel % 4) {
    case 0: {
        const song::LangSplit s = song::pick_lang(st, text);
        if (s.code.empty()) std::abort();
        break;
    }
    case 1: {
        const config::Voice v;
        text::Segments seg;
        prosody::Planner p;
        song::ipa_to_seg(text, kLangs[(sel / 4) % std::size(kLangs)], v, seg);
        prosody::plan(p, seg, prosody::PlanInput{v.PH, v.tuning, 1.0, prosody::PlanMode{1, 1.0}});
        break;
    }
    case 2:
        if (song::ipa_to_letters(text).size() > 500) std::abort();
        break;
    case 3:
        if (song::es_letters(text).size() > 501) std::abort();
        break;
    }
    return 0;
}
