// Whole numbers from the environment, for the stand-in layers' settings and test switches.
#pragma once

namespace plat {

// The value of the environment variable |name| when it is a decimal whole number from
// |min| to |max| with nothing after it; |fallback| when it is unset, empty or anything else.
int EnvInt(const char* name, int min, int max, int fallback);

}  // namespace plat
