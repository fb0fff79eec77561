// Resource ids of the engine's library.
#ifndef KVPDFW_RES_H
#define KVPDFW_RES_H

#define KVPD_IDD_DIALOG 101
// The hint's dialog template.
#define KVPD_IDD_HINT 103
// The notification-area menu: its id is the icon's id.
#define KVPD_IDM_TRAY 103
#define KVPD_ID_SHOW 40001
#define KVPD_ID_EXIT 40002
// The movie-player control of the dialog template.
#define KVPD_IDC_PLAYER 1001
#define KVPD_AXHOST_CLASS "KvpdAxHost"
#define KVPD_PLAYER_CLSID_TEXT "{3853CCF3-62B8-4DB7-8C51-7536CE2F3790}"

// Strings.
#define KVPD_IDS_PLAYER_DOWNLOAD 201

#endif
