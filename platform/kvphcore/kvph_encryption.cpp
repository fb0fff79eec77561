/*
 * Checks and stores the methods and mode chosen for each call direction against a comma-separated
 * offer. set_methods splits the caller's list and looks each name up in the offer, while
 * get_methods copies out either the offer or one direction's choice. reset_choice clears the
 * choices but not the offer, so the offer outlasts a run of the core.
 */
#include "kvph_encryption.h"

#include "kvphcore.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

const char* const KVPHEncryption::kDefaultOffer = "aes128,aes192,aes256";

namespace {

// Names are not trimmed: "aes128, aes192" yields " aes192" with its blank, which matches no entry
// of the default offer. An empty list yields no names.
std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> names;
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ',')) names.push_back(name);
    return names;
}

}  // namespace

bool KVPHEncryption::valid_slot(int slot) {
    return slot == KVPH_ENC_INCOMING || slot == KVPH_ENC_OUTGOING;
}

void KVPHEncryption::reset_choice() {
    for (Choice& c : choices_) c = Choice();
}

bool KVPHEncryption::offered(const std::string& name) const {
    const std::vector<std::string> names = split_list(offer_);
    return std::find(names.begin(), names.end(), name) != names.end();
}

int KVPHEncryption::get_methods(int slot, char* buffer, int size) const {
    if (!buffer || size <= 0 || (slot != KVPH_ENC_ALL && !valid_slot(slot))) return -1;
    const std::string& text = slot == KVPH_ENC_ALL ? offer_ : choices_[slot].methods;
    // The default offer has 20 characters and so needs size 21.
    if (static_cast<int>(text.size()) >= size) return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// An empty list chooses no encryption; every listed name must be offered.
int KVPHEncryption::set_methods(int slot, const char* names, int size) {
    if (!valid_slot(slot) || !names || size <= 0) return -1;
    // size bounds the read, so names need not end in a NUL. The choice is stored after the whole
    // list has passed; a refused list leaves the old one.
    const std::string list(names, strnlen(names, static_cast<size_t>(size)));
    for (const std::string& name : split_list(list))
        if (!offered(name)) return -1;
    choices_[slot].methods = list;
    return 0;
}

int KVPHEncryption::set_mode(int slot, int mode) {
    if (!valid_slot(slot)) return -1;
    choices_[slot].mode = mode;
    return 0;
}

int KVPHEncryption::get_mode(int slot) const {
    return valid_slot(slot) ? choices_[slot].mode : -1;
}
