// Shared libraries over the dynamic loader (dlopen, dlsym, dlclose).
#include "platform/system/shared_library.hpp"

#include <dlfcn.h>

namespace platform {

shared_library* open_library(const char* file_name)
{
    // the loader takes a null or empty name for the program itself
    if (file_name == nullptr || *file_name == '\0')
        return nullptr;
    return static_cast<shared_library*>(::dlopen(file_name, RTLD_NOW | RTLD_LOCAL));
}

void* find_symbol(shared_library* library, const char* name)
{
    if (library == nullptr || name == nullptr)
        return nullptr;
    return ::dlsym(library, name);
}

void close_library(shared_library* library)
{
    if (library != nullptr)
        ::dlclose(library);
}

}  // namespace platform
