// The check that the movie player control is there.
#ifndef FLASH_DLG_H
#define FLASH_DLG_H

class KVPDDialog;

// Without a dialog: whether the control is installed. With one: whether its
// version is recent enough. A failed check has offered the download.
bool CheckShockwaveFlashVersion(KVPDDialog* dialog);

// Test seam: replaces the whole check; NULL puts the built-in one back.
typedef bool (*KVPDPlayerCheck)(KVPDDialog* dialog);
void kvpd_set_player_check(KVPDPlayerCheck check);

// Test seams of the built-in check: the registry key (under HKEY_CLASSES_ROOT)
// that tells the control is installed, and what reads the control's version
// word (major version in bits 16 to 23, 0 when it cannot be read). NULL puts
// the control's own back.
typedef long (*KVPDPlayerVersion)(KVPDDialog* dialog);
void kvpd_set_player_key(const char* key);
void kvpd_set_player_version(KVPDPlayerVersion version);

#endif
