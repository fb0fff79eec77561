// The shared places of the object tree: oids from the root of the objects that several
// parts of the controller (and the account wizard) read and write, the templates they
// clone, and the store variable the paths are built on. Keys inside an object belong to
// the code that owns the object.
#ifndef KVPM_PATHS_H
#define KVPM_PATHS_H

// Store variable: the program folder, without a final separator.
#define KVPM_ENV_ROOT_DIR "rootDir"

// settings.core
#define KVPM_OID_SETTINGS "settings"
#define KVPM_OID_CORE "settings.core"
#define KVPM_OID_CORE_ACCOUNT "settings.core.account"        // oid of the current account
#define KVPM_OID_CORE_USER "settings.core.user"              // oid of the current user
#define KVPM_OID_CORE_LANGUAGE "settings.core.language"      // oid of the current language
#define KVPM_OID_CORE_SOUND_SCHEMA "settings.core.sound.schema"  // oid of the current schema
#define KVPM_OID_CORE_SOUND_DEVICES "settings.core.sound.devices"  // {input, output, ringing}
#define KVPM_OID_CORE_SOUND_VOLUMES "settings.core.sound.volumes"  // {input, output} in %
#define KVPM_OID_CORE_SOUND_AMODE "settings.core.sound.amode"
#define KVPM_OID_CORE_CODECS "settings.core.codecs"          // array of codec oids
#define KVPM_OID_CORE_ENCRYPTION "settings.core.encryption"  // {method, mode} oids
#define KVPM_OID_CORE_HISTORY_SIZE "settings.core.calls.history.size"
#define KVPM_OID_CORE_RECORDS "settings.core.calls.records"  // {recin, recout, recconf}
#define KVPM_OID_CORE_VMBOX "settings.core.vmbox"            // {method, param}

// settings.gui
#define KVPM_OID_GUI "settings.gui"
#define KVPM_OID_GUI_SKIN "settings.gui.skin"                // oid of the skin object
#define KVPM_OID_GUI_ZOOM "settings.gui.zoom"
#define KVPM_OID_GUI_TRAYBAR "settings.gui.traybar"

// voip
#define KVPM_OID_VOIP "voip"
#define KVPM_OID_VOIP_ACCOUNTS "voip.accounts"
#define KVPM_OID_VOIP_USERS "voip.users"
#define KVPM_OID_VOIP_OPTIONS "voip.options"
#define KVPM_OID_VOIP_PORT "voip.options.port"
#define KVPM_OID_VOIP_ENCRYPTION "voip.encryption"
#define KVPM_OID_VOIP_ENC_METHODS "voip.encryption.methods"
#define KVPM_OID_VOIP_ENC_MODES "voip.encryption.modes"

// address, calls, conference, dialogs
#define KVPM_OID_ADDRESS_BOOK "address.book"
#define KVPM_OID_CALLS "calls"
#define KVPM_OID_CALLS_ACTIVE "calls.active"
#define KVPM_OID_CALLS_DIALED "calls.dialed"
#define KVPM_OID_CALLS_MISSED "calls.missed"
#define KVPM_OID_CALLS_RECEIVED "calls.received"
#define KVPM_OID_CALLS_RECORDS "calls.records"
#define KVPM_OID_CONFERENCE "conference"
#define KVPM_OID_DIALOGS "dialogs"

// sound: an action is KVPM_OID_SOUND_ACTION_PREFIX followed by its decimal code
#define KVPM_OID_SOUND "sound"
#define KVPM_OID_SOUND_ACTIONS "sound.actions"
#define KVPM_OID_SOUND_ACTION_PREFIX "sound.actions."
#define KVPM_OID_SOUND_SCHEMAS "sound.schemas"
#define KVPM_OID_SOUND_DEVICES "sound.devices"

// languages
#define KVPM_OID_LANGUAGES "languages"
#define KVPM_OID_DEFAULT_LANGUAGE "languages.2177"

// env: folders that texts name through expansion, such as "$(env.recordsDir)/"
#define KVPM_OID_ENV "env"
#define KVPM_OID_ENV_SKIN_DIR "env.skinDir"
#define KVPM_OID_ENV_RECORDS_DIR "env.recordsDir"
#define KVPM_OID_ENV_SSCHEMAS_DIR "env.sschemasDir"
#define KVPM_OID_ENV_SSCHEMA_DIR "env.sschemaDir"

// Templates, cloned and never changed by the code
#define KVPM_OID_OTYPES "otypes"
#define KVPM_TPL_CALL "otypes.call"      // a call object
#define KVPM_TPL_CONF "otypes.conf"      // the conference object
#define KVPM_TPL_VREC "otypes.vrec"      // a recording in calls.records
#define KVPM_TPL_ENCMET "otypes.encmet"  // an item of voip.encryption.methods
#define KVPM_TPL_FDREF "otypes.fdref"    // a file reference made by file selection
#define KVPM_TPL_SDEV "otypes.sdev"      // an item of sound.devices
#define KVPM_TPL_VACC "otypes.vacc"      // an account in voip.accounts
#define KVPM_TPL_VUSER "otypes.vuser"    // a user in voip.users
#define KVPM_TPL_ADDR "otypes.addr"      // a contact in address.book

#endif
