#include "controls/font_config_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace mosswick {

// FcInit is thread-safe; the configuration it loads becomes fontconfig's
// current one, which Qt's font database then finds ready.
FontConfigWarmUp::FontConfigWarmUp() : reader_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() { Wait(); }

void FontConfigWarmUp::Wait() {
    if (reader_.joinable()) reader_.join();
}

}  // namespace mosswick
