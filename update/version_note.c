/* The executable's file version as an ELF note.
 *
 * GetFileVersionString reads it back: name "Mosswick", type 1, and a
 * description of four 16-bit words (major, minor, patch, build) in the
 * file's byte order, the same four numbers a Windows file version record
 * carries.  Written in assembly so that the section gets the note type and
 * lands in the executable's note segment, and marked retained so that no
 * section garbage collection drops it for being unreferenced.
 */

#if !defined(MOSSWICK_FILE_VERSION_MAJOR) || !defined(MOSSWICK_FILE_VERSION_MINOR) || \
    !defined(MOSSWICK_FILE_VERSION_PATCH) || !defined(MOSSWICK_FILE_VERSION_BUILD)
#error "the build must define the four MOSSWICK_FILE_VERSION_* numbers"
#endif

#define MOSSWICK_STR2(x) #x
#define MOSSWICK_STR(x) MOSSWICK_STR2(x)

__asm__(
    "\t.pushsection .note.mosswick.version,\"aR\",%note\n"
    "\t.balign 4\n"
    "\t.long 9\n"  /* name size, with its terminating zero */
    "\t.long 8\n"  /* description size */
    "\t.long 1\n"  /* type: file version */
    "\t.asciz \"Mosswick\"\n"
    "\t.balign 4\n"
    "\t.short " MOSSWICK_STR(MOSSWICK_FILE_VERSION_MAJOR) ", "
                MOSSWICK_STR(MOSSWICK_FILE_VERSION_MINOR) ", "
                MOSSWICK_STR(MOSSWICK_FILE_VERSION_PATCH) ", "
                MOSSWICK_STR(MOSSWICK_FILE_VERSION_BUILD) "\n"
    "\t.balign 4\n"
    "\t.popsection\n");
