// Collects the proxy's messages while a test runs.
#ifndef KVPS_LOG_CAPTURE_H
#define KVPS_LOG_CAPTURE_H

#include <string>
#include <vector>

struct kvps_logged {
    int level;
    std::string text;
};

// Installs itself as the log callback; the previous one comes back on destruction.
class KvpsLogCapture {
public:
    KvpsLogCapture();
    ~KvpsLogCapture();
    KvpsLogCapture(const KvpsLogCapture&) = delete;
    KvpsLogCapture& operator=(const KvpsLogCapture&) = delete;

    std::vector<kvps_logged> lines() const;
    // Whether a message with exactly this text was logged at this level.
    bool has(int level, const std::string& text) const;
    // Whether any message contains the text.
    bool contains(const std::string& part) const;
    void clear();
};

#endif
