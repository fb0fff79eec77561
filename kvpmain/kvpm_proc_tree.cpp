// Object-tree requests 64 to 69: not in yet, they read and change nothing.
#include "kvpm_proc.h"

void KVPMProc::getObj(const KVPMMessage&) {}
void KVPMProc::updObj(const KVPMMessage&) {}
void KVPMProc::clrObj(const KVPMMessage&) {}
void KVPMProc::addObj(const KVPMMessage&) {}
void KVPMProc::delObj(const KVPMMessage&) {}
void KVPMProc::genOIID(const KVPMMessage&) {}
