// Requests 5 and 6: sounds started and stopped by the user interface.
#include "kvpm_proc.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"

void KVPMProc::playSound(const KVPMMessage& msg) {
    if (core->sounds) core->sounds->play(msg.params.at(0), str_to_int(msg.params.at(1)), 0);
}

void KVPMProc::stopSound(const KVPMMessage& msg) {
    if (core->sounds) core->sounds->stop(msg.params.at(0));
}
