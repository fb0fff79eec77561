// kvphone.exe: one instance at a time runs the phone controller from start-up to
// shut-down. Every failure is silent and the exit code is always 0.
#include "kvhandle.h"
#include "kvphone_bind.h"
#include "kvphone_dir.h"

#include <windows.h>

namespace {

const char* const INSTANCE_SEMAPHORE = "28A0C3A4-1A72-40fc-BF8F-2A9D1F0C26AD";
const char* const MAIN_DIALOG_CLASS = "#32770";
const char* const MAIN_DIALOG_CAPTION = "ZevuDevod 2.0";
const char* const CONTROLLER_MODULE = "kvpmlib";
const char* const CONFIG_FILE = "$(rootDir)/settings/kvph.xml";
const char* const LOG_FILE = "$(rootDir)/kvphone.log";
const int FOLDER_SIZE = 1024;

// The running instance's main dialog comes forward in place of a second phone.
void restore_running_instance() {
    HWND dialog = FindWindowA(MAIN_DIALOG_CLASS, MAIN_DIALOG_CAPTION);
    if (!dialog) return;
    ShowWindow(dialog, SW_RESTORE);
    SetForegroundWindow(dialog);
}

void run_phone() {
    int client = 0;
    if (!kvpm_api.kvpm_init || kvpm_api.kvpm_init(KVPM_CLIENT_CALLBACK, &client) != 0) return;
    char folder[FOLDER_SIZE] = "";
    if (!get_program_dir(folder, FOLDER_SIZE - 1, 0)) get_current_dir(folder, FOLDER_SIZE - 1, 0);
    if (kvpm_api.kvpm_start) kvpm_api.kvpm_start(folder, CONFIG_FILE, LOG_FILE);
    if (kvpm_api.kvpm_stop) kvpm_api.kvpm_stop();
    if (kvpm_api.kvpm_exit) kvpm_api.kvpm_exit(client);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
    KVHandle semaphore(CreateSemaphoreA(NULL, 1, 1, INSTANCE_SEMAPHORE));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        restore_running_instance();
        return 0;
    }
    KVModule controller(LoadLibraryA(CONTROLLER_MODULE));
    if (bind_kvpm(controller.get()) == 0) run_phone();
    semaphore.reset();
    controller.reset();
    return 0;
}
