// Tracing of the store's operations: result lines through kvpt_ret and kvpt_ret_text.
#ifndef KVPX_TRACE_H
#define KVPX_TRACE_H

#include "kvpt_ret.h"
#include "kvptlib.h"

#endif
