// Dialog requests 320 to 334: handed in order to the dialogs part, which exists
// whenever these run (the dispatcher checks).
#include "kvpm_proc.h"

#include "kvpm_core.h"
#include "kvpm_dlg.h"

// The seven parameters go on as text and in the order received, so their meaning and any number
// parsing belong to the dialogs part. Its makeDlg returns a success value, which goToVMBox tests
// but this request drops: the sender gets no reply from here.
void KVPMProc::makeDlg(const KVPMMessage& msg) {
    const KVVector<std::string>& p = msg.params;
    core->dialogs->makeDlg(p.at(0), p.at(1), p.at(2), p.at(3), p.at(4), p.at(5), p.at(6));
}

void KVPMProc::makeDlgEx(const KVPMMessage& msg) {
    core->dialogs->makeDlgEx(msg.params.at(0), msg.params.at(1));
}

// The first parameter names the dialog and the second is the command as text; goToVMBox makes the
// same call with "8" to activate the main dialog.
void KVPMProc::doDlgCmd(const KVPMMessage& msg) {
    core->dialogs->doDlgCmd(msg.params.at(0), msg.params.at(1));
}

void KVPMProc::setDlgPos(const KVPMMessage& msg) {
    core->dialogs->setDlgPos(msg.params.at(0), msg.params.at(1), msg.params.at(2));
}

void KVPMProc::setDlgSize(const KVPMMessage& msg) {
    core->dialogs->setDlgSize(msg.params.at(0), msg.params.at(1), msg.params.at(2));
}

void KVPMProc::moveDlg(const KVPMMessage& msg) {
    core->dialogs->moveDlg(msg.params.at(0), msg.params.at(1), msg.params.at(2));
}

void KVPMProc::updateDlg(const KVPMMessage& msg) { core->dialogs->updateDlg(msg.params.at(0)); }

void KVPMProc::setDlgTrans(const KVPMMessage& msg) {
    core->dialogs->setDlgTrans(msg.params.at(0), msg.params.at(1), msg.params.at(2));
}

void KVPMProc::setDlgAlpha(const KVPMMessage& msg) {
    core->dialogs->setDlgAlpha(msg.params.at(0), msg.params.at(1));
}

// The sender's id is taken from the message and not from its parameters, so it is the one argument
// that needs a cast: sender is unsigned and goes on as an int.
void KVPMProc::sendDlgMsg(const KVPMMessage& msg) {
    const KVVector<std::string>& p = msg.params;
    core->dialogs->sendDlgMsg(static_cast<int>(msg.sender), p.at(0), p.at(1), p.at(2), p.at(3));
}

void KVPMProc::setSkinZoom(const KVPMMessage& msg) { core->dialogs->setSkinZoom(msg.params.at(0)); }

void KVPMProc::doAppCmd(const KVPMMessage& msg) { core->dialogs->doAppCmd(msg.params.at(0)); }

void KVPMProc::showHint(const KVPMMessage& msg) {
    const KVVector<std::string>& p = msg.params;
    core->dialogs->showHint(p.at(0), p.at(1), p.at(2), p.at(3));
}

void KVPMProc::hideHint(const KVPMMessage& msg) { core->dialogs->hideHint(msg.params.at(0)); }

void KVPMProc::setDlgHook(const KVPMMessage& msg) {
    core->dialogs->setDlgHook(msg.params.at(0), msg.params.at(1));
}
