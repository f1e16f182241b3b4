/* A malloc that fails: preloaded into the program or linked into a test program.
   - One size: FAIL_MALLOC_SIZE=<bytes> in the environment, or FailMallocOfSize from a test. Every
     call of malloc (and of realloc, when a test asks) for exactly that many bytes fails.
   - Off the main thread: FAIL_MALLOC_OFF_MAIN_FROM=<bytes>. Every malloc, calloc and realloc of at
     least that many bytes fails on any thread but the process's first, as when the other threads
     find memory short.
   A failing call returns NULL with ENOMEM; all others go to the C library's own. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);

static size_t failing;
static int failingRealloc;
static size_t failingOffMain;

__attribute__((constructor)) static void ReadFailingSize(void) {
  const char* text = getenv("FAIL_MALLOC_SIZE");
  if (text != NULL) failing = (size_t)strtoull(text, NULL, 10);
  text = getenv("FAIL_MALLOC_OFF_MAIN_FROM");
  if (text != NULL) failingOffMain = (size_t)strtoull(text, NULL, 10);
}

void FailMallocOfSize(size_t size, int realloc_too) {
  failing = size;
  failingRealloc = realloc_too;
}

static int FailsOffMain(size_t size) {
  return failingOffMain != 0 && size >= failingOffMain && syscall(SYS_gettid) != getpid();
}

void* malloc(size_t size) {
  if ((failing != 0 && size == failing) || FailsOffMain(size)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > (size_t)-1 / size) return __libc_calloc(count, size);
  if (FailsOffMain(count * size)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  if ((failingRealloc && failing != 0 && size == failing) || FailsOffMain(size)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(block, size);
}
