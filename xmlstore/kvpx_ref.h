// Reference objects: the file behind an object of type "oref" is loaded on first access.
#ifndef KVPX_REF_H
#define KVPX_REF_H

class KVPXObj;

// The module state's reference loader: loads the file of an unloaded reference that is
// in the tree, with the load variables "_oid_", "_oiid_" and "_parent_" set meanwhile.
// False when the value is empty or the file does not load cleanly.
bool kvpx_load_ref(KVPXObj* obj);

#endif
