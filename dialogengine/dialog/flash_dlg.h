// The check that the movie player control is there.
#ifndef FLASH_DLG_H
#define FLASH_DLG_H

class KVPDDialog;

// Without a dialog: whether the control is installed. With one: whether its
// version is recent enough.
bool CheckShockwaveFlashVersion(KVPDDialog* dialog);

// Test seam: replaces the whole check; NULL puts the built-in one back.
typedef bool (*KVPDPlayerCheck)(KVPDDialog* dialog);
void kvpd_set_player_check(KVPDPlayerCheck check);

#endif
