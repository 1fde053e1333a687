// The desktop's font configuration, read on another thread while Qt starts.
//
// Nothing with text can be drawn before fontconfig has parsed its
// configuration files, a few milliseconds of every start. Reading them is
// independent of Qt's own start, so it runs on a second core meanwhile.
#pragma once

#include <thread>

namespace mosswick {

class FontConfigWarmUp {
public:
    // Starts reading the configuration.
    FontConfigWarmUp();
    // Waits for it, if Wait was not called.
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    // Waits until the configuration is read. Call before the first font is
    // used, so that Qt does not read it a second time in parallel.
    void Wait();

private:
    std::thread reader_;
};

}  // namespace mosswick
