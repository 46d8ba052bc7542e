/* Added to ld's default script for VoreltaInst.exe, which has none of the C
   runtime's start files: nothing registers unwind tables, so the one that
   libgcc's helpers bring would only cost a file block; and nothing runs
   static constructors, runtime initialisers, TLS callbacks, sets up
   thread-local data or applies the pseudo-relocations of data imported
   from a DLL, so the link fails when one of them appears. */
SECTIONS { /DISCARD/ : { *(.eh_frame*) } }
INSERT BEFORE .text;

/* An empty constructor list is its two end markers. The .CRT$X* groups lie
   between these two symbols, TLS callbacks among them. */
ASSERT(___DTOR_LIST__ - ___CTOR_LIST__ == 8, "static constructors: nothing runs them")
ASSERT(___crt_xt_end__ == ___crt_xc_start__, "runtime initialisers or TLS callbacks: nothing runs them")
ASSERT(___tls_end__ == ___tls_start__, "thread-local data: nothing sets it up")
ASSERT(__rt_psrelocs_size == 0, "data imported from a DLL: nothing relocates it")
