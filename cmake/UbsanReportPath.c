// Linked into every program and library of the sanitizer build. GCC's UndefinedBehaviorSanitizer
// runtime is a library of its own beside AddressSanitizer's, each with its own report file; the
// log_path it reads from UBSAN_OPTIONS is handed to a setter that AddressSanitizer's runtime,
// first in the lookup order, answers, so undefined-behaviour reports would still go to standard
// error, which a process's starter may drop. This hands the path to the runtime's own setter.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void RouteUbsanReports(void)
{
    const char* options = getenv("UBSAN_OPTIONS");
    if (options == NULL) {
        return;
    }
    // The options are separated as the runtime separates them.
    static const char separators[] = " ,:\t\n\r";
    const char* at = options;
    for (;;) {
        at = strstr(at, "log_path=");
        if (at == NULL) {
            return;
        }
        if (at == options || strchr(separators, at[-1]) != NULL) {
            break;
        }
        ++at;
    }
    at += strlen("log_path=");
    static char path[4096];
    const size_t length = strcspn(at, separators);
    if (length == 0 || length >= sizeof path) {
        return;
    }
    memcpy(path, at, length);
    path[length] = '\0';
    void* runtime = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (runtime == NULL) {
        return;
    }
    void (*setReportPath)(const char*)
        = (void (*)(const char*))dlsym(runtime, "__sanitizer_set_report_path");
    if (setReportPath != NULL) {
        setReportPath(path);
    }
    dlclose(runtime);
}
