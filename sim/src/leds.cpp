// LEDs of a board. See leds.h.
#include "sim/leds.h"

#include "sim/sim.h"

namespace sim {

// Drops names beyond kMax, so every index below count() has a state slot. Every LED starts off.
Leds::Leds(const char* model, std::vector<const char*> names) : names_(std::move(names)) {
    if (names_.size() > kMax) names_.resize(kMax);
    for (auto& o : on_) o = false;
    registerModel({model, "(no arguments): the states as {\"NAME\":0|1,...}", &Leds::command, this});
}

// Out-of-range indexes are ignored here and in toggle, and get reports them as off.
void Leds::set(int index, bool on) {
    if (index >= 0 && index < count()) on_[index] = on;
}

bool Leds::get(int index) const { return index >= 0 && index < count() && on_[index].load(); }

void Leds::toggle(int index) {
    if (index >= 0 && index < count()) on_[index] = !on_[index].load();
}

// With LEDs "red" and "green" and only green on, the reply is {"red":0,"green":1}.
bool Leds::command(void* self, const std::vector<std::string>& args, std::string& reply) {
    auto* l = static_cast<Leds*>(self);
    if (!args.empty()) {
        reply = "leds take no arguments";
        return false;
    }
    reply = "{";
    for (int i = 0; i < l->count(); ++i)
        reply += std::string(i ? "," : "") + jsonString(l->names_[static_cast<size_t>(i)]) + ":" + (l->get(i) ? "1" : "0");
    reply += "}";
    return true;
}

} // namespace sim
