// Requests 3, 4, 8 and 9: files named by the user interface, read, written, chosen
// in the open-file dialog and deleted.
#include "kvpm_proc.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_lang.h"
#include "kvpm_paths.h"
#include "kvpm_proc_fname.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

KVPT_MODULE(s_trace, "KVPMPROC");

namespace {

// Open-file dialog: path and file must exist, no test file, long names, sizing,
// not added to the recent documents.
const unsigned OPEN_FLAGS = 0x2A11800;
const unsigned OPEN_MULTISELECT = 0x200;
const int FILE_BUFFER = 1024;
const char* const STATUS_OK = "0";
const char* const STATUS_FAILED = "-1";

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
typedef std::unique_ptr<FILE, FileCloser> KVPMFile;

KVVector<std::string> params_of(std::initializer_list<std::string> items) {
    KVVector<std::string> params;
    for (const std::string& item : items) params.push_back(item);
    return params;
}

// The expanded name, or "" (traced) for a name that expands to nothing or to a device.
std::string file_name_of(KVTraceFuncEntry& fe, const std::string& given) {
    std::string expanded;
    {
        KVPXLock lock;
        expanded = text_of(kvpx_expand_val(given.c_str()));
    }
    if (!kvpm_refused_file_name(expanded)) return expanded;
    fe.print(KVPT_LV_ERROR, __LINE__, "Invalid file name: src=%s ; exp=%s", given.c_str(),
             expanded.c_str());
    return std::string();
}

// The whole file up to its first NUL; false for a file that cannot be opened or sought
// (traced) and for a read that does not deliver the whole size, an empty file included.
bool read_whole(KVTraceFuncEntry& fe, const std::string& path, std::string* content) {
    KVPMFile f(fopen(path.c_str(), "rb"));
    long size = -1;
    if (f && fseek(f.get(), 0, SEEK_END) == 0) size = ftell(f.get());
    if (size < 0 || fseek(f.get(), 0, SEEK_SET) != 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not open: file=%s", path.c_str());
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    if (size == 0 || fread(buffer.data(), 1, size, f.get()) != static_cast<size_t>(size))
        return false;
    *content = buffer.data();
    return true;
}

// The open-file dialog's filter: every "|" a NUL, ending in a double NUL.
std::vector<char> filter_of(const std::string& filter) {
    std::vector<char> buffer(filter.size() + 3, '\0');
    std::copy(filter.begin(), filter.end(), buffer.begin());
    replace_chars(buffer.data(), "|", '\0');
    return buffer;
}

std::string lower_backslashed(std::string path) {
    lowercase_text(&path[0]);
    replace_chars(&path[0], "/", '\\');
    return path;
}

bool is_array(KVPXObj* obj) { return obj && kvpx_is_type(obj, "array") > 0; }

// A file reference in the array; NULL when the template is missing or adding fails.
KVPXObj* add_fdref(KVPXObj* array, const std::string& name, const std::string& file) {
    KVPXObj* item = kvpx_clone(kvpx_get(NULL, KVPM_TPL_FDREF), "0");
    if (!item) return NULL;
    kvpx_set_val(item, "name.value", name.c_str());
    kvpx_set_val(item, "file", file.c_str());
    if (kvpx_add(array, NULL, item) == 0) return item;
    kvpx_del(item, NULL);
    return NULL;
}

// The reply's path and XML of a listed item.
void answer_item(KVVector<std::string>& reply, KVPXObj* item) {
    reply.at(0) = STATUS_OK;
    reply.at(2) = text_of(kvpx_get_path(item, "file"));
    reply.at(3) = text_of(kvpx_to_xml(item, NULL, -1));
}

// Any mode but 0: the chosen file, copied into the array's folder unless it lies there
// and is listed already.
void select_into_folder(KVPXObj* array, const std::string& chosen, const std::string& title,
                        KVVector<std::string>& reply) {
    const std::string folder =
        lower_backslashed(get_file_dir(text_of(kvpx_obj_file(array, NULL)), 1));
    if (folder.empty()) return;
    const std::string path = lower_backslashed(chosen);
    if (_stricmp(get_file_dir(path, 1).c_str(), folder.c_str()) == 0) {
        for (const char* prefix : {"./", ".\\"}) {
            if (KVPXObj* item = kvpx_find(array, "file", (prefix + title).c_str(), 0)) {
                answer_item(reply, item);
                return;
            }
        }
    }
    const std::string name = kvpm_free_name(folder, title);
    if (name.empty() || !CopyFileA(chosen.c_str(), (folder + name).c_str(), TRUE)) return;
    if (KVPXObj* item = add_fdref(array, name, "./" + name)) answer_item(reply, item);
}

bool delete_flag(const std::string& text) {
    return str_to_int(text) != 0 || _stricmp(text.c_str(), "true") == 0;
}

// 0 when the file is gone (deleted now or before), else the text id of the failure.
int delete_file(const std::string& path, bool recording) {
    if (kvpm_refused_file_name(path)) return KVPM_TXT_FILE_DELETE;
    struct _stat st;
    if (_stat(path.c_str(), &st) != 0 && errno == ENOENT) return 0;
    if (remove(path.c_str()) == 0) return 0;
    if (errno != EACCES) return KVPM_TXT_FILE_DELETE;
    return recording ? KVPM_TXT_RECORD_ACCESS : KVPM_TXT_FILE_ACCESS;
}

}  // namespace

void KVPMProc::loadFile(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::loadFile", __LINE__);
    KVVector<std::string> answer =
        params_of({STATUS_FAILED, msg.params.at(0), msg.params.at(1), KVPM_REPLY_PLACEHOLDER});
    const std::string path = file_name_of(fe, msg.params.at(1));
    std::string content;
    if (!path.empty() && read_whole(fe, path, &content)) {
        answer.at(0) = STATUS_OK;
        answer.at(3) = content;
    }
    reply(msg, KVPM_MSG_FILE_RESULT, answer);
    fe.exitln(__LINE__);
}

void KVPMProc::saveFile(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::saveFile", __LINE__);
    // A content with "," that is not XML arrives cut into parameters: put it together.
    std::string content = msg.params.at(1);
    for (uint32_t i = 2; i < msg.params.size(); ++i) content += "," + msg.params.at(i);
    const std::string path = file_name_of(fe, msg.params.at(0));
    if (path.empty()) {
        fe.exitln(__LINE__);
        return;
    }
    KVPMFile f(fopen(path.c_str(), "wb"));
    if (!f) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not open: file=%s", path.c_str());
    } else if (!content.empty() &&
               fwrite(content.data(), 1, content.size(), f.get()) != content.size()) {
        fe.print(KVPT_LV_WARN, __LINE__, "Could not write: size=%d ; file=%s",
                 static_cast<int>(content.size()), path.c_str());
    }
    fe.exitln(__LINE__);
}

void KVPMProc::selectFile(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::selectFile", __LINE__);
    KVVector<std::string> answer =
        params_of({STATUS_FAILED, msg.params.at(0), KVPM_REPLY_PLACEHOLDER, KVPM_REPLY_PLACEHOLDER});
    const int mode = str_to_int(msg.params.at(4));
    std::vector<char> filter = filter_of(msg.params.at(3));
    char file[FILE_BUFFER] = "";
    char title[FILE_BUFFER] = "";
    const unsigned flags = OPEN_FLAGS | (mode > 1 ? OPEN_MULTISELECT : 0);
    if (kvpd_open_file_dlg(static_cast<int>(msg.sender), msg.params.at(2).c_str(), NULL,
                           filter.data(), flags, file, FILE_BUFFER, title, FILE_BUFFER) == 0) {
        KVPXLock lock;
        KVPXEventsOff quiet;
        KVPXObj* array = kvpx_get(NULL, msg.params.at(1).c_str());
        if (!is_array(array)) {
            fe.print(KVPT_LV_ERROR, __LINE__, "Object is not an array : %s", msg.params.at(1).c_str());
        } else if (mode == 0) {
            if (KVPXObj* item = add_fdref(array, title, file)) answer_item(answer, item);
        } else {
            select_into_folder(array, file, title, answer);
        }
    }
    // The item was added silently: the reply is the only notice.
    reply(msg, KVPM_MSG_FILE_RESULT, answer);
    fe.exitln(__LINE__);
}

void KVPMProc::delFile(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::delFile", __LINE__);
    const std::string& oid = msg.params.at(0);
    const bool delete_object = delete_flag(msg.params.at(1));
    KVPXLock lock;
    KVPXEventsOff quiet;
    KVPXObj* obj = oid.empty() ? NULL : kvpx_get(NULL, oid.c_str());
    if (!obj || !kvpx_get(obj, "file")) {
        notifySender(msg, KVPM_TXT_NO_FILE);
        fe.print(KVPT_LV_ERROR, __LINE__, "Object does not contain <file> : %s", oid.c_str());
        fe.exitln(__LINE__);
        return;
    }
    const std::string path = text_of(kvpx_get_path(obj, "file"));
    const int failure = delete_file(path, kvpx_is_type(obj, "vrec") > 0);
    if (failure) {
        notifySender(msg, failure);
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not delete file: oid = %s ; name=%s", oid.c_str(),
                 path.c_str());
    } else if (delete_object && kvpx_del(obj, NULL) == 0) {
        // Deleted with events off: the store raised nothing.
        core->raiseChangeObj(oid, KVPM_CHANGE_DELETED);
    }
    fe.exitln(__LINE__);
}
