// The board's settings store (vsoc/Settings.h): the values the command line gave.
#include "vsoc/Settings.h"

#include "sim/core/Soc.h"

extern "C" const char* vsoc_setting(const char* name)
{
    const auto& settings = vsoc::Soc::get().options.settings;
    const auto it = settings.find(name);
    return it == settings.end() ? nullptr : it->second.c_str();
}
