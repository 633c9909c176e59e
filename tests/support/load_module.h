/* Loading a built module by file name, for the C interface tests on Linux and Windows. */
#ifndef NWTEST_LOAD_MODULE_H
#define NWTEST_LOAD_MODULE_H

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE module_t;
static module_t open_module(const char *path) {
    return LoadLibraryA(path);
}
static void *find(module_t m, const char *name) {
    return (void *)(uintptr_t)GetProcAddress(m, name);
}
#else
#include <dlfcn.h>
typedef void *module_t;
static module_t open_module(const char *path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void *find(module_t m, const char *name) {
    return dlsym(m, name);
}
#endif

#endif /* NWTEST_LOAD_MODULE_H */
