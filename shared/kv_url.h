// Addresses that may be handed to the shell. The shell starts whatever an
// address names, so only web pages and mail addresses may go.
#ifndef KV_URL_H
#define KV_URL_H

// True for a text that begins with "http://", "https://" or "mailto:" (case ignored).
bool kv_url_openable(const char* url);

#endif
