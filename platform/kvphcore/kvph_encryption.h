// Encryption methods the core offers and the choice of method and mode for
// incoming and outgoing calls. Every method runs under the core's lock.
#ifndef KVPH_ENCRYPTION_H
#define KVPH_ENCRYPTION_H

#include <string>

class KVPHEncryption {
public:
    static const char* const kDefaultOffer;

    void reset_choice();
    void set_offer(const std::string& methods) { offer_ = methods; }

    int get_methods(int slot, char* buffer, int size) const;
    int set_methods(int slot, const char* names, int size);
    int set_mode(int slot, int mode);
    int get_mode(int slot) const;

private:
    struct Choice {
        std::string methods;
        int mode = 0;
    };

    static bool valid_slot(int slot);
    bool offered(const std::string& name) const;

    std::string offer_ = kDefaultOffer;
    Choice choices_[3];  // by slot; 0 is not chosen
};

#endif
