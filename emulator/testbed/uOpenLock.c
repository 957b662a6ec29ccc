// Preloaded ahead of umockdev's preload library in test bed programs. That
// library notes each open file of an emulated node in a table without a lock,
// so two threads that open nodes at the same moment can take the same slot:
// one file is then no longer emulated, and its writes and reads go to the
// pseudo terminal behind the node, where nobody answers them. A kernel has no
// such window; taking opens and closes one at a time closes it here.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

// Recursive: the next library's open may itself call something wrapped here.
static pthread_mutex_t table_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// The process whose thread holds the lock. A child forked meanwhile inherits
// the lock held by a thread it does not have; it is alone, and must not wait.
static _Atomic pid_t lock_holder = 0;

static int take_lock(void)
{
    if (pthread_mutex_trylock(&table_lock) != 0) {
        if (lock_holder != 0 && lock_holder != getpid()) {
            return 0;
        }
        pthread_mutex_lock(&table_lock);
    }
    lock_holder = getpid();
    return 1;
}

static void give_lock(int taken)
{
    if (taken) {
        lock_holder = 0;
        pthread_mutex_unlock(&table_lock);
    }
}

static void* next_function(const char* name)
{
    void* function = dlsym(RTLD_NEXT, name);
    if (function == NULL) {
        fprintf(stderr, "tessaro open lock: no %s after this library\n", name);
        abort();
    }
    return function;
}

// Looked up at the first call; threads that race there find the same function.
static void* resolved(void** slot, const char* name)
{
    void* function = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (function == NULL) {
        function = next_function(name);
        __atomic_store_n(slot, function, __ATOMIC_RELEASE);
    }
    return function;
}

// Only what may be an emulated node; everything else opens unhindered.
static int is_device_path(const char* path)
{
    return path != NULL && (strncmp(path, "/dev/", 5) == 0 || strncmp(path, "dev/", 4) == 0);
}

// The mode that follows the flags of an open that may make a file; va_start
// and va_end stay in the wrapper, whose own arguments they are. O_TMPFILE
// holds the bit of O_DIRECTORY, which on its own comes with no mode.
static mode_t mode_argument(int flags, va_list arguments)
{
    const int made = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return made ? va_arg(arguments, mode_t) : 0;
}

#define LOCKED_CALL(call)                                                                                              \
    do {                                                                                                               \
        const int taken = take_lock();                                                                                 \
        const int result = (call);                                                                                     \
        give_lock(taken);                                                                                              \
        return result;                                                                                                 \
    } while (0)

#define WRAP_OPEN(name)                                                                                                \
    int name(const char* path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static void* next_slot = NULL;                                                                                 \
        int (*next)(const char*, int, ...) = (int (*)(const char*, int, ...))resolved(&next_slot, #name);              \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        const mode_t mode = mode_argument(flags, arguments);                                                           \
        va_end(arguments);                                                                                             \
        if (!is_device_path(path)) {                                                                                   \
            return next(path, flags, mode);                                                                            \
        }                                                                                                              \
        LOCKED_CALL(next(path, flags, mode));                                                                          \
    }

#define WRAP_OPENAT(name)                                                                                              \
    int name(int directory, const char* path, int flags, ...)                                                          \
    {                                                                                                                  \
        static void* next_slot = NULL;                                                                                 \
        int (*next)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))resolved(&next_slot, #name);    \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        const mode_t mode = mode_argument(flags, arguments);                                                           \
        va_end(arguments);                                                                                             \
        if (!is_device_path(path)) {                                                                                   \
            return next(directory, path, flags, mode);                                                                 \
        }                                                                                                              \
        LOCKED_CALL(next(directory, path, flags, mode));                                                               \
    }

// The fortified entry points take no mode.
#define WRAP_OPEN_2(name)                                                                                              \
    int name(const char* path, int flags)                                                                              \
    {                                                                                                                  \
        static void* next_slot = NULL;                                                                                 \
        int (*next)(const char*, int) = (int (*)(const char*, int))resolved(&next_slot, #name);                        \
        if (!is_device_path(path)) {                                                                                   \
            return next(path, flags);                                                                                  \
        }                                                                                                              \
        LOCKED_CALL(next(path, flags));                                                                                \
    }

#define WRAP_OPENAT_2(name)                                                                                            \
    int name(int directory, const char* path, int flags)                                                               \
    {                                                                                                                  \
        static void* next_slot = NULL;                                                                                 \
        int (*next)(int, const char*, int) = (int (*)(int, const char*, int))resolved(&next_slot, #name);              \
        if (!is_device_path(path)) {                                                                                   \
            return next(directory, path, flags);                                                                       \
        }                                                                                                              \
        LOCKED_CALL(next(directory, path, flags));                                                                     \
    }

WRAP_OPEN(open)
WRAP_OPEN(open64)
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)
WRAP_OPEN_2(__open_2)
WRAP_OPEN_2(__open64_2)
WRAP_OPENAT_2(__openat_2)
WRAP_OPENAT_2(__openat64_2)

// A close takes its file out of the same table.
int close(int fd)
{
    static void* next_slot = NULL;
    int (*next)(int) = (int (*)(int))resolved(&next_slot, "close");
    LOCKED_CALL(next(fd));
}
