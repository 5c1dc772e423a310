// Tuning registry: resolution of the 56 values with the precedence environment, cfg, default.
#include "config/tuning.hpp"

#include "base/utf8.hpp"
#include "config/number.hpp"

namespace vorex::config {
namespace {

// Only the table's name is lowered, so key must already be in lower case: "f0" matches F0, but
// "F0" does not.
bool equals_lower(std::string_view key, std::string_view upper) {
    if (key.size() != upper.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] != ascii_lower(upper[i])) return false;
    }
    return true;
}

}  // namespace

double tun(const Settings& s, std::string_view name, double def) {
    // A name outside PARAMS has no environment slot, but cfg can still supply its value.
    if (const Param* p = find_tname(name))
        if (const std::optional<double>& env = s.env[param_index(*p)]) return *env;
    const Registry& reg = s.registry;
    for (int i = 0; i < reg.ncfg; ++i)
        if (reg.cfg[i].name == name) return reg.cfg[i].val;
    return def;
}

void load_tun(const Settings& s, Tuning& tu) {
    // Every row is overwritten, so this must run again after a change to env or cfg.
    for (const Param& p : PARAMS) tu.*p.var = tun(s, p.tname, p.def);
}

void load_env(EnvValues& env, const char* (*get)(const char* name)) {
    // Text without a number stores 0, which still counts as set and wins over cfg.
    for (const Param& p : PARAMS)
        if (const char* text = get(p.tname)) env[param_index(p)] = read_number(text);
}

void set_cfg(Registry& reg, std::string_view name, double value) {
    // Comparing the cut name lets a repeated long name replace its entry instead of adding
    // another.
    const std::string_view cut = name.substr(0, 31);
    for (int i = 0; i < reg.ncfg; ++i) {
        if (reg.cfg[i].name == cut) {
            reg.cfg[i].val = value;
            return;
        }
    }
    // When the registry is full a new name is dropped silently; known names were already updated
    // above.
    if (reg.ncfg == kCfgCap) return;
    reg.cfg[reg.ncfg] = CfgEntry{std::string(cut), value};
    ++reg.ncfg;
}

bool has_cfg(const Registry& reg, std::string_view name) {
    for (int i = 0; i < reg.ncfg; ++i)
        if (reg.cfg[i].name == name) return true;
    return false;
}

const Param* find_param(std::string_view key) {
    for (const Param& p : PARAMS)
        if (key == p.vname || equals_lower(key, p.tname)) return &p;
    return nullptr;
}

bool set_rate(Tuning& tu, double fallback, const Messages& msgs) {
    constexpr double kRateLimit = 2147483648.0;  // the WAV rate is an int: SR must truncate below 2^31
    tu.SR = tu.SRATE > 0 ? tu.SRATE : fallback;
    // The upper test is strict on the double: 2147483647.5 passes and truncates to 2147483647,
    // while infinity fails. A rejected rate stays in tu.SR.
    if (tu.SR >= kMinRate && tu.SR < kRateLimit) return true;
    say(msgs, MsgKind::error, kMsgBadRate, tu.SR);
    return false;
}

const Param* find_tname(std::string_view name) {
    for (const Param& p : PARAMS)
        if (name == p.tname) return &p;
    return nullptr;
}

}  // namespace vorex::config
