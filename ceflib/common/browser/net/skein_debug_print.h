// SkeinDebugPrint: one line of the request layer's trace to the debugger output, prefixed
// "cefskein-- " and cut so the whole line fits 1023 characters. Always active.
#pragma once

void SkeinDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
