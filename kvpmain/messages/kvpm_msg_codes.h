// Message codes of the controller's text protocol. Requests come in groups of 64
// (0 application, 64 object tree, 128 calls, 256 conference, 320 dialogs, 384 voice
// mail, recording and volume); the controller's messages are the request group plus
// 2048, then notifications (2496) and sounds of the main dialog (2560).
#ifndef KVPM_MSG_CODES_H
#define KVPM_MSG_CODES_H

#include <cstdint>

// Requests, from movies and hook clients.
const uint32_t KVPM_MSG_NOTIFY = 2;
// The numbers are the protocol itself: parseMsg reads them from the front of a text and formatMsg
// writes them back, so "3,a,b" becomes code 3 with the parameters a and b. Renumbering a constant
// changes what the other side has to send. No request can use 0, because parseMsg returns NULL for
// a code that reads as 0.
const uint32_t KVPM_MSG_LOAD_FILE = 3;
const uint32_t KVPM_MSG_SAVE_FILE = 4;
const uint32_t KVPM_MSG_PLAY_SOUND = 5;
const uint32_t KVPM_MSG_STOP_SOUND = 6;
const uint32_t KVPM_MSG_UPDATE_WINDOW = 7;
const uint32_t KVPM_MSG_SELECT_FILE = 8;
const uint32_t KVPM_MSG_DEL_FILE = 9;
// Numbered with the application requests but served by the call model, so it has no effect while
// core->calls is missing.
const uint32_t KVPM_MSG_SET_LOCAL_AUDIO = 10;

const uint32_t KVPM_MSG_GET_OBJ = 64;
const uint32_t KVPM_MSG_UPD_OBJ = 65;
const uint32_t KVPM_MSG_CLR_OBJ = 66;
const uint32_t KVPM_MSG_ADD_OBJ = 67;
const uint32_t KVPM_MSG_DEL_OBJ = 68;
const uint32_t KVPM_MSG_GEN_OIID = 69;

const uint32_t KVPM_MSG_MAKE_CALL = 128;
const uint32_t KVPM_MSG_REJECT_CALL = 129;
const uint32_t KVPM_MSG_ANSWER_CALL = 130;
const uint32_t KVPM_MSG_HANGUP_CALL = 131;
const uint32_t KVPM_MSG_HOLD_CALL = 132;
const uint32_t KVPM_MSG_ACTIVATE_CALL = 133;
const uint32_t KVPM_MSG_SEND_DTMF = 134;
const uint32_t KVPM_MSG_SET_CALL_AUDIO = 135;

const uint32_t KVPM_MSG_SET_CONF_STATE = 256;

// Every request of this group has needs_dialogs set in KVPMProc::request_of. Without the dialog
// engine it is traced and dropped before its handler runs.
const uint32_t KVPM_MSG_MAKE_DLG = 320;
const uint32_t KVPM_MSG_MAKE_DLG_EX = 321;
const uint32_t KVPM_MSG_DO_DLG_CMD = 322;
const uint32_t KVPM_MSG_SET_DLG_POS = 323;
const uint32_t KVPM_MSG_SET_DLG_SIZE = 324;
const uint32_t KVPM_MSG_MOVE_DLG = 325;
const uint32_t KVPM_MSG_UPDATE_DLG = 326;
const uint32_t KVPM_MSG_SET_DLG_TRANS = 327;
const uint32_t KVPM_MSG_SET_DLG_ALPHA = 328;
const uint32_t KVPM_MSG_SEND_DLG_MSG = 329;
const uint32_t KVPM_MSG_SET_SKIN_ZOOM = 330;
const uint32_t KVPM_MSG_DO_APP_CMD = 331;
const uint32_t KVPM_MSG_SHOW_HINT = 332;
const uint32_t KVPM_MSG_HIDE_HINT = 333;
const uint32_t KVPM_MSG_SET_DLG_HOOK = 334;

const uint32_t KVPM_MSG_GET_VM_COUNT = 384;
const uint32_t KVPM_MSG_MAKE_VREC = 385;
const uint32_t KVPM_MSG_END_VREC = 386;
const uint32_t KVPM_MSG_SET_VLEVELS = 387;
const uint32_t KVPM_MSG_GET_VLEVELS = 388;
const uint32_t KVPM_MSG_GO_TO_VMBOX = 389;

// Parameters each request handler expects (its first check, KVPMProc::check_pcount).
const int KVPM_PC_NOTIFY = 1;
// A count is a lower bound that keeps the handler's params.at(n) in range: a handler that reads
// index n needs at least n + 1 here. Surplus parameters only cause a warning. Empty ones count
// too, so "3,a," has two parameters and passes, while "3,a" has one and is rejected.
const int KVPM_PC_LOAD_FILE = 2;
const int KVPM_PC_SAVE_FILE = 2;
const int KVPM_PC_PLAY_SOUND = 2;
const int KVPM_PC_STOP_SOUND = 1;
const int KVPM_PC_UPDATE_WINDOW = 1;
const int KVPM_PC_SELECT_FILE = 6;
const int KVPM_PC_DEL_FILE = 2;
const int KVPM_PC_SET_LOCAL_AUDIO = 1;
const int KVPM_PC_GET_OBJ = 3;
// An XML document counts as one parameter whatever commas it holds: "65,7,<?xml a,b?>" parses to
// two parameters, "7" and the rest of the text.
const int KVPM_PC_UPD_OBJ = 2;
const int KVPM_PC_CLR_OBJ = 1;
const int KVPM_PC_ADD_OBJ = 2;
const int KVPM_PC_DEL_OBJ = 1;
const int KVPM_PC_GEN_OIID = 1;
const int KVPM_PC_MAKE_CALL = 3;
// Five rows of the request table share this constant, so changing it changes the check of all
// five.
const int KVPM_PC_CALL_OID = 1;  // 129 to 133
const int KVPM_PC_SEND_DTMF = 2;
const int KVPM_PC_SET_CALL_AUDIO = 2;
const int KVPM_PC_SET_CONF_STATE = 2;
const int KVPM_PC_MAKE_DLG = 7;
const int KVPM_PC_MAKE_DLG_EX = 2;
const int KVPM_PC_DO_DLG_CMD = 2;
const int KVPM_PC_SET_DLG_POS = 3;
const int KVPM_PC_SET_DLG_SIZE = 3;
const int KVPM_PC_MOVE_DLG = 3;
const int KVPM_PC_UPDATE_DLG = 1;
const int KVPM_PC_SET_DLG_TRANS = 3;
const int KVPM_PC_SET_DLG_ALPHA = 2;
const int KVPM_PC_SEND_DLG_MSG = 4;
const int KVPM_PC_SET_SKIN_ZOOM = 1;
const int KVPM_PC_DO_APP_CMD = 1;
const int KVPM_PC_SHOW_HINT = 4;
const int KVPM_PC_HIDE_HINT = 1;
const int KVPM_PC_SET_DLG_HOOK = 2;
const int KVPM_PC_GET_VM_COUNT = 2;
const int KVPM_PC_MAKE_VREC = 2;
const int KVPM_PC_END_VREC = 1;
const int KVPM_PC_SET_VLEVELS = 2;
// With 0 the count check cannot fail, so the bare text "388" is accepted.
const int KVPM_PC_GET_VLEVELS = 0;
const int KVPM_PC_GO_TO_VMBOX = 1;

// Messages of the controller.
const uint32_t KVPM_MSG_FILE_RESULT = 2048;
const uint32_t KVPM_MSG_UPDATE_REQUEST = 2049;
const uint32_t KVPM_MSG_LOCAL_AUDIO = 2050;

// The offset of 2048 holds for the group, not for single codes: 64 + 2048 = 2112 starts this
// group, but 69 + 2048 = 2117 is not the number of KVPM_MSG_OIID_RESULT, which is 2114.
const uint32_t KVPM_MSG_OBJ_RESULT = 2112;
const uint32_t KVPM_MSG_OBJ_CHANGED = 2113;
const uint32_t KVPM_MSG_OIID_RESULT = 2114;

const uint32_t KVPM_MSG_CALL_ADDED = 2176;
const uint32_t KVPM_MSG_CALL_STATE = 2177;
const uint32_t KVPM_MSG_CALL_ENCRYPTION = 2178;
const uint32_t KVPM_MSG_CALL_AUDIO = 2179;

const uint32_t KVPM_MSG_CONF_STATE = 2304;

const uint32_t KVPM_MSG_DLG_CREATED = 2368;
const uint32_t KVPM_MSG_DLG_INIT = 2369;
const uint32_t KVPM_MSG_DLG_STATE = 2370;
const uint32_t KVPM_MSG_DLG_MESSAGE = 2371;

const uint32_t KVPM_MSG_VM_COUNT = 2432;
const uint32_t KVPM_MSG_VREC_STATE = 2433;
const uint32_t KVPM_MSG_VLEVELS = 2434;
const uint32_t KVPM_MSG_LEVEL_METERS = 2435;

const uint32_t KVPM_MSG_OUT_NOTIFY = 2496;
const uint32_t KVPM_MSG_TRACE_ACTIVE = 2497;
// The value 2498 is skipped, so this number cannot be derived by counting on from the line above.
const uint32_t KVPM_MSG_LOG_ACTIVE = 2499;

const uint32_t KVPM_MSG_SOUND_PLAY = 2560;
const uint32_t KVPM_MSG_SOUND_STOP = 2561;
const uint32_t KVPM_MSG_SOUND_STOP_ALL = 2562;

// Change kinds of KVPM_MSG_OBJ_CHANGED.
const int KVPM_CHANGE_ADDED = 1;
const int KVPM_CHANGE_VALUE = 2;
const int KVPM_CHANGE_DELETED = 3;
const int KVPM_CHANGE_CLEARED = 4;

#endif
