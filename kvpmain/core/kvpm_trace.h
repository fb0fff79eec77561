// Tracing shared by the controller's traced operations; results go through kvpt_ret.
#ifndef KVPM_TRACE_H
#define KVPM_TRACE_H

#include "kvpt_ret.h"
#include "kvptlib.h"

// Traces a line at `lv` and writes it to the log with `tag` as well.
#define KVPM_TRACE_LOG(fe, lv, tag, ...)          \
    do {                                          \
        (fe).print((lv), __LINE__, __VA_ARGS__);  \
        __kvpt_module.print((tag), __VA_ARGS__);  \
    } while (0)

#endif
