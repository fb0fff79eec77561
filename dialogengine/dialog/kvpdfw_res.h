// Resource ids of the engine's library.
#ifndef KVPDFW_RES_H
#define KVPDFW_RES_H

#define KVPD_IDD_DIALOG 101
// The movie-player control of the dialog template.
#define KVPD_IDC_PLAYER 1001
#define KVPD_AXHOST_CLASS "KvpdAxHost"
#define KVPD_PLAYER_CLSID_TEXT "{3853CCF3-62B8-4DB7-8C51-7536CE2F3790}"

// Strings.
#define KVPD_IDS_PLAYER_DOWNLOAD 201

#endif
