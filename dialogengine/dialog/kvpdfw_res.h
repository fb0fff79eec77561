// Resource ids of the engine's library.
#ifndef KVPDFW_RES_H
#define KVPDFW_RES_H

#define KVPD_IDD_DIALOG 101

// Strings.
#define KVPD_IDS_PLAYER_DOWNLOAD 1001

#endif
