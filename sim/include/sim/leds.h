// LEDs of a board: named on/off states, driven by the program, read by the
// control channel ("leds" answers {"LED1":0,...}).
#ifndef SIM_LEDS_H
#define SIM_LEDS_H

#include <atomic>
#include <string>
#include <vector>

namespace sim {

class Leds {
public:
    static constexpr int kMax = 8;
    Leds(const char* model, std::vector<const char*> names);
    void set(int index, bool on);  // program side, lock-free
    bool get(int index) const;
    void toggle(int index);
    int count() const { return static_cast<int>(names_.size()); }
    static bool command(void* self, const std::vector<std::string>& args, std::string& reply);

private:
    std::vector<const char*> names_;
    std::atomic<bool> on_[kMax];
};

} // namespace sim

#endif
