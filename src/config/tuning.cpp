// Tuning registry: resolution of the 56 values with the precedence environment, cfg, default.
#include "config/tuning.hpp"

#include <cstdlib>

#include "config/number.hpp"

namespace vorex::config {
namespace {

bool equals_lower(std::string_view key, std::string_view upper) {
    if (key.size() != upper.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = upper[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (key[i] != c) return false;
    }
    return true;
}

}  // namespace

double tun(std::string_view name, double def) {
    const std::string n(name);
    if (const char* env = std::getenv(n.c_str())) return read_number(env);
    for (int i = 0; i < registry.ncfg; ++i)
        if (registry.cfg[i].name == name) return registry.cfg[i].val;
    return def;
}

void load_tun() {
    for (const Param& p : PARAMS) tuning.*p.var = tun(p.tname, p.def);
}

void load_tun(bool no_int) {
    load_tun();
    if (no_int) tuning.SININT = 1.0;
}

SampleRate sample_rate(double srate, double fallback) {
    const double hz = srate > 0 ? srate : fallback;
    return SampleRate{hz, hz >= 1 && hz < kRateLimit};
}

void set_cfg(std::string_view name, double value) {
    const std::string_view cut = name.substr(0, 31);
    for (int i = 0; i < registry.ncfg; ++i) {
        if (registry.cfg[i].name == cut) {
            registry.cfg[i].val = value;
            return;
        }
    }
    if (registry.ncfg == kCfgCap) return;
    registry.cfg[registry.ncfg] = CfgEntry{std::string(cut), value};
    ++registry.ncfg;
}

bool has_cfg(std::string_view name) {
    for (int i = 0; i < registry.ncfg; ++i)
        if (registry.cfg[i].name == name) return true;
    return false;
}

const Param* find_param(std::string_view key) {
    for (const Param& p : PARAMS)
        if (key == p.vname || equals_lower(key, p.tname)) return &p;
    return nullptr;
}

void tuning_reset() {
    registry = Registry{};
    tuning = Tuning{};
}

}  // namespace vorex::config
